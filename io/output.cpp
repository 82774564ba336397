// Output path.
#include "context/defaults.h"

namespace quillon {

int io_default_send(struct soap *, const char *, size_t) { return STATUS_EOF; }

}  // namespace quillon
