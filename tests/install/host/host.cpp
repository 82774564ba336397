// A C++ host: one context on the stack, one from soap_new, a copy.
#include <quillon.h>
#include <stdio.h>
#include <string.h>

int main() {
    soap ctx;
    char *text = soap_strdup(&ctx, "managed");
    if (!text || strcmp(text, "managed") != 0) return 1;
    struct soap *copy = soap_copy(&ctx);
    if (!copy || copy->init_state != 2) return 2;
    soap_end(copy);
    soap_done(copy);
    soap_del(copy);
    soap_end(&ctx);
    printf("host ok\n");
    return 0;
}
