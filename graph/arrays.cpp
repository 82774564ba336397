#include "quillon.h"
// Placeholders until the conversions land.
#pragma GCC diagnostic ignored "-Wunused-parameter"

extern "C" {

int soap_size(const int *sizes, int dimensions) { return -1; }

int soap_getsize(const char *size_text, const char *offset_text, int *offset) { return -1; }

int soap_getsizes(const char *size_text, int *sizes, int dimensions) { return -1; }

int soap_getoffsets(const char *offset_text, const int *sizes, int *offsets, int dimensions) {
    return -1;
}

char *soap_putsize(struct soap *a0, const char *type, int size) {
    if (a0) a0->status = STATUS_FATAL_ERROR;
    return nullptr;
}

char *soap_putsizes(struct soap *a0, const char *type, const int *sizes, int dimensions) {
    if (a0) a0->status = STATUS_FATAL_ERROR;
    return nullptr;
}

char *soap_putsizesoffsets(struct soap *a0, const char *type, const int *sizes, const int *offsets,
                           int dimensions) {
    if (a0) a0->status = STATUS_FATAL_ERROR;
    return nullptr;
}

char *soap_putoffset(struct soap *a0, int offset) {
    if (a0) a0->status = STATUS_FATAL_ERROR;
    return nullptr;
}

char *soap_putoffsets(struct soap *a0, const int *offsets, int dimensions) {
    if (a0) a0->status = STATUS_FATAL_ERROR;
    return nullptr;
}

int soap_match_array(struct soap *a0, const char *type) {
    if (a0) a0->status = STATUS_FATAL_ERROR;
    return STATUS_FATAL_ERROR;
}

int soap_array_begin_out(struct soap *a0, const char *tag, int id, const char *type,
                         const char *offset) {
    if (a0) a0->status = STATUS_FATAL_ERROR;
    return STATUS_FATAL_ERROR;
}
}
