/* A host that asks for the WinInet transport: it links against the current
 * revision only. Where the system has no WinInet, the context keeps its
 * ordinary transport. */
#include <quillon.h>
#include <stdio.h>

int main(void) {
    struct soap *ctx = soap_new_wininet(0, 0);
    if (!ctx) return 1;
    struct wininet_data *data = (struct wininet_data *)soap_lookup_plugin(ctx, WININET_PLUGIN_ID);
    /* With the transport a context cannot be copied. */
    struct soap *copy = soap_copy(ctx);
    if (data && copy) return 2;
    if (copy) {
        soap_done(copy);
        soap_del(copy);
    }
    printf("wininet host ok (%s)\n", data ? "WinInet" : "no WinInet here");
    soap_done(ctx);
    soap_del(ctx);
    return 0;
}
