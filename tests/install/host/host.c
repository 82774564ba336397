/* A C host includes the same header and links the same library. */
#include <quillon.h>
#include <stdio.h>

int main(void) {
    struct soap *ctx = soap_new1(MODE_KEEP_ALIVE);
    if (!ctx || ctx->keep_alive_state != 1) return 1;
    if (!soap_malloc(ctx, 100)) return 2;
    soap_end(ctx);
    soap_done(ctx);
    soap_del(ctx);
    printf("c host ok\n");
    return 0;
}
