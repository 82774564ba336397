/* Loads a DLL as a host would, finding what it imports beside it first, and
 * looks up operations in it:
 *
 *   load_probe DLL [+NAME | -NAME | !ssl]...
 *
 * +NAME must be exported, -NAME must not; !ssl calls soap_ssl_init and
 * soap_rand, which reach OpenSSL. Exits 0 when all holds, 3 when the DLL
 * cannot be loaded (the Windows error is printed), 1 otherwise. */
#include <stdio.h>
#include <string.h>
#include <windows.h>

typedef int (*int_fn)(void);

int main(int argc, char **argv) {
    if (argc < 2) return 2;
    /* The altered search (the DLL's own folder first) needs a full Windows
     * path; a Unix path given under Wine is one on drive Z. */
    char path[MAX_PATH];
    const char *from = argv[1];
    size_t n = 0;
    if (from[0] == '/') {
        path[n++] = 'Z';
        path[n++] = ':';
    }
    for (; *from && n + 1 < sizeof path; from++) path[n++] = *from == '/' ? '\\' : *from;
    path[n] = 0;
    HMODULE dll = LoadLibraryExA(path, NULL, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!dll) {
        printf("cannot load %s: error %lu\n", argv[1], (unsigned long)GetLastError());
        return 3;
    }
    for (int i = 2; i < argc; i++) {
        const char *arg = argv[i];
        if (strcmp(arg, "!ssl") == 0) {
            int_fn init = (int_fn)(void (*)(void))GetProcAddress(dll, "soap_ssl_init");
            int_fn rand = (int_fn)(void (*)(void))GetProcAddress(dll, "soap_rand");
            if (!init || !rand || init() != 0) {
                printf("soap_ssl_init failed\n");
                return 1;
            }
            int a = rand(), b = rand();
            printf("random numbers %d %d\n", a, b);
            continue;
        }
        int found = GetProcAddress(dll, arg + 1) != NULL;
        if (found != (arg[0] == '+')) {
            printf("%s is %s\n", arg + 1, found ? "exported" : "missing");
            return 1;
        }
    }
    printf("loaded %s\n", argv[1]);
    return 0;
}
