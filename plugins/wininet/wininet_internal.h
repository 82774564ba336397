// The WinInet transport's registration function, for soap_new_wininet and
// for callers that set a context's time-outs or request flags first.
#ifndef QUILLON_PLUGINS_WININET_INTERNAL_H
#define QUILLON_PLUGINS_WININET_INTERNAL_H

#include "quillon.h"

namespace quillon {

// Registers the transport on s with the request flags given as argument.
// STATUS_OK, or STATUS_OUT_OF_MEMORY when the plugin's data or the root
// WinInet handle cannot be had (then status holds the Windows error).
int wininet_register(struct soap *s, struct plugin_record *p, void *argument);

}  // namespace quillon

#endif
