// Input path.
#include "context/defaults.h"

namespace quillon {

size_t io_default_recv(struct soap *, char *, size_t) { return 0; }

}  // namespace quillon
