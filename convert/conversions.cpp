/*
 * Gives the typed element readers and writers, the QName conversion, the result check and the
 * binary content functions bodies that fail at once. Each call stores STATUS_FATAL_ERROR in the
 * context when there is one, then reports failure through its return value if it has one. No input
 * is consumed, no output is produced and no argument but the context is looked at. The functions
 * don't call each other and share no state beyond the status of the context passed in, so their
 * order doesn't matter.
 */
#include "quillon.h"
// Placeholders until the conversions land.
#pragma GCC diagnostic ignored "-Wunused-parameter"

extern "C" {

// The result is null whatever text holds, a null or empty text included, so a caller has to test
// it before using it as a string.
const char *soap_QName2s(struct soap *a0, const char *text) {
    // The store is unconditional once a context exists: an error already recorded there is
    // replaced by this one. Without a context, the null result is the one sign of failure.
    if (a0) a0->status = STATUS_FATAL_ERROR;
    return nullptr;
}

// The readers return a pointer to the value, so null means that no value was read. *value is left
// as the caller had it: a variable holding 7 before the call still holds 7 after it.
int8_t *soap_inbyte(struct soap *a0, const char *tag, int8_t *value, const char *type,
                    int type_id) {
    if (a0) a0->status = STATUS_FATAL_ERROR;
    return nullptr;
}

int16_t *soap_inshort(struct soap *a0, const char *tag, int16_t *value, const char *type,
                      int type_id) {
    if (a0) a0->status = STATUS_FATAL_ERROR;
    return nullptr;
}

int32_t *soap_inint(struct soap *a0, const char *tag, int32_t *value, const char *type,
                    int type_id) {
    if (a0) a0->status = STATUS_FATAL_ERROR;
    return nullptr;
}

// Works on int32_t just as soap_inint does; the 64-bit reader is soap_inLONG64. Functions with C
// linkage can't be overloaded, so each schema type needs a name of its own even where the C++
// types agree.
int32_t *soap_inlong(struct soap *a0, const char *tag, int32_t *value, const char *type,
                     int type_id) {
    if (a0) a0->status = STATUS_FATAL_ERROR;
    return nullptr;
}

int64_t *soap_inLONG64(struct soap *a0, const char *tag, int64_t *value, const char *type,
                       int type_id) {
    if (a0) a0->status = STATUS_FATAL_ERROR;
    return nullptr;
}

uint8_t *soap_inunsignedByte(struct soap *a0, const char *tag, uint8_t *value, const char *type,
                             int type_id) {
    if (a0) a0->status = STATUS_FATAL_ERROR;
    return nullptr;
}

uint16_t *soap_inunsignedShort(struct soap *a0, const char *tag, uint16_t *value, const char *type,
                               int type_id) {
    if (a0) a0->status = STATUS_FATAL_ERROR;
    return nullptr;
}

uint32_t *soap_inunsignedInt(struct soap *a0, const char *tag, uint32_t *value, const char *type,
                             int type_id) {
    if (a0) a0->status = STATUS_FATAL_ERROR;
    return nullptr;
}

uint32_t *soap_inunsignedLong(struct soap *a0, const char *tag, uint32_t *value, const char *type,
                              int type_id) {
    if (a0) a0->status = STATUS_FATAL_ERROR;
    return nullptr;
}

uint64_t *soap_inULONG64(struct soap *a0, const char *tag, uint64_t *value, const char *type,
                         int type_id) {
    if (a0) a0->status = STATUS_FATAL_ERROR;
    return nullptr;
}

float *soap_infloat(struct soap *a0, const char *tag, float *value, const char *type, int type_id) {
    if (a0) a0->status = STATUS_FATAL_ERROR;
    return nullptr;
}

double *soap_indouble(struct soap *a0, const char *tag, double *value, const char *type,
                      int type_id) {
    if (a0) a0->status = STATUS_FATAL_ERROR;
    return nullptr;
}

// The value is itself a pointer, so the char ** result has two levels: null here means failure,
// not an element whose string is null. The length limits are not applied, and *value keeps its old
// pointer.
char **soap_instring(struct soap *a0, const char *tag, char **value, const char *type, int type_id,
                     int text_mode, int32_t min_length, int32_t max_length) {
    if (a0) a0->status = STATUS_FATAL_ERROR;
    return nullptr;
}

wchar_t **soap_inwstring(struct soap *a0, const char *tag, wchar_t **value, const char *type,
                         int type_id, int32_t min_length, int32_t max_length) {
    if (a0) a0->status = STATUS_FATAL_ERROR;
    return nullptr;
}

// The writers return the code they also store, so a caller may test either the result or the
// status. With a null context only the result carries the failure.
int soap_outbyte(struct soap *a0, const char *tag, int id, const int8_t *value, const char *type,
                 int type_id) {
    if (a0) a0->status = STATUS_FATAL_ERROR;
    return STATUS_FATAL_ERROR;
}

int soap_outshort(struct soap *a0, const char *tag, int id, const int16_t *value, const char *type,
                  int type_id) {
    if (a0) a0->status = STATUS_FATAL_ERROR;
    return STATUS_FATAL_ERROR;
}

int soap_outint(struct soap *a0, const char *tag, int id, const int32_t *value, const char *type,
                int type_id) {
    if (a0) a0->status = STATUS_FATAL_ERROR;
    return STATUS_FATAL_ERROR;
}

int soap_outlong(struct soap *a0, const char *tag, int id, const int32_t *value, const char *type,
                 int type_id) {
    if (a0) a0->status = STATUS_FATAL_ERROR;
    return STATUS_FATAL_ERROR;
}

int soap_outLONG64(struct soap *a0, const char *tag, int id, const int64_t *value, const char *type,
                   int type_id) {
    if (a0) a0->status = STATUS_FATAL_ERROR;
    return STATUS_FATAL_ERROR;
}

int soap_outunsignedByte(struct soap *a0, const char *tag, int id, const uint8_t *value,
                         const char *type, int type_id) {
    if (a0) a0->status = STATUS_FATAL_ERROR;
    return STATUS_FATAL_ERROR;
}

int soap_outunsignedShort(struct soap *a0, const char *tag, int id, const uint16_t *value,
                          const char *type, int type_id) {
    if (a0) a0->status = STATUS_FATAL_ERROR;
    return STATUS_FATAL_ERROR;
}

int soap_outunsignedInt(struct soap *a0, const char *tag, int id, const uint32_t *value,
                        const char *type, int type_id) {
    if (a0) a0->status = STATUS_FATAL_ERROR;
    return STATUS_FATAL_ERROR;
}

int soap_outunsignedLong(struct soap *a0, const char *tag, int id, const uint32_t *value,
                         const char *type, int type_id) {
    if (a0) a0->status = STATUS_FATAL_ERROR;
    return STATUS_FATAL_ERROR;
}

int soap_outULONG64(struct soap *a0, const char *tag, int id, const uint64_t *value,
                    const char *type, int type_id) {
    if (a0) a0->status = STATUS_FATAL_ERROR;
    return STATUS_FATAL_ERROR;
}

int soap_outfloat(struct soap *a0, const char *tag, int id, const float *value, const char *type,
                  int type_id) {
    if (a0) a0->status = STATUS_FATAL_ERROR;
    return STATUS_FATAL_ERROR;
}

int soap_outdouble(struct soap *a0, const char *tag, int id, const double *value, const char *type,
                   int type_id) {
    if (a0) a0->status = STATUS_FATAL_ERROR;
    return STATUS_FATAL_ERROR;
}

// Neither value nor the string it points to is read, so a null string and a real text end the same
// way.
int soap_outstring(struct soap *a0, const char *tag, int id, char *const *value, const char *type,
                   int type_id) {
    if (a0) a0->status = STATUS_FATAL_ERROR;
    return STATUS_FATAL_ERROR;
}

int soap_outwstring(struct soap *a0, const char *tag, int id, wchar_t *const *value,
                    const char *type, int type_id) {
    if (a0) a0->status = STATUS_FATAL_ERROR;
    return STATUS_FATAL_ERROR;
}

// With no return value, the status is the only way this reports anything; a null context makes the
// call do nothing.
void soap_check_result(struct soap *a0, const char *tag) {
    if (a0) a0->status = STATUS_FATAL_ERROR;
}

// *value is not assigned on this path, so it must not be taken for a time after a null result.
int64_t *soap_indateTime(struct soap *a0, const char *tag, int64_t *value, const char *type,
                         int type_id) {
    if (a0) a0->status = STATUS_FATAL_ERROR;
    return nullptr;
}

int soap_outdateTime(struct soap *a0, const char *tag, int id, const int64_t *value,
                     const char *type, int type_id) {
    if (a0) a0->status = STATUS_FATAL_ERROR;
    return STATUS_FATAL_ERROR;
}

// convert/binary_stream.cpp defines this C name too, as it does the three functions below, so one
// program can link only one of the two definitions. They differ on empty data: this one fails even
// for null bytes or a length of 0, where the other returns STATUS_OK.
int soap_putbase64(struct soap *a0, const unsigned char *bytes, int length) {
    if (a0) a0->status = STATUS_FATAL_ERROR;
    return STATUS_FATAL_ERROR;
}

int soap_puthex(struct soap *a0, const unsigned char *bytes, int length) {
    if (a0) a0->status = STATUS_FATAL_ERROR;
    return STATUS_FATAL_ERROR;
}

// *length is not written, so it keeps the caller's earlier value; the streaming definition sets it
// to 0 before reading. Test the returned pointer before using the length.
unsigned char *soap_getbase64(struct soap *a0, int *length) {
    if (a0) a0->status = STATUS_FATAL_ERROR;
    return nullptr;
}

unsigned char *soap_gethex(struct soap *a0, int *length) {
    if (a0) a0->status = STATUS_FATAL_ERROR;
    return nullptr;
}
}
