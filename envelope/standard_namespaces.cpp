// The namespace table a context gets when it has none of its own as its
// first envelope is written or read: the rows of the SOAP envelope, the SOAP
// encoding and XML Schema, so that every prefix the library writes itself is
// declared. Each table accepts the other SOAP version's namespaces too.
#include "envelope/envelope_internal.h"

namespace quillon {

namespace {

const struct namespace_entry kStandard11[] = {
    {"SOAP-ENV", "http://schemas.xmlsoap.org/soap/envelope/", "http://www.w3.org/*/soap-envelope",
     nullptr},
    {"SOAP-ENC", "http://schemas.xmlsoap.org/soap/encoding/", "http://www.w3.org/*/soap-encoding",
     nullptr},
    {"xsi", "http://www.w3.org/2001/XMLSchema-instance", "http://www.w3.org/*/XMLSchema-instance",
     nullptr},
    {"xsd", "http://www.w3.org/2001/XMLSchema", "http://www.w3.org/*/XMLSchema", nullptr},
    {nullptr, nullptr, nullptr, nullptr}};

const struct namespace_entry kStandard12[] = {
    {"SOAP-ENV", "http://www.w3.org/2003/05/soap-envelope",
     "http://schemas.xmlsoap.org/soap/envelope/", nullptr},
    {"SOAP-ENC", "http://www.w3.org/2003/05/soap-encoding",
     "http://schemas.xmlsoap.org/soap/encoding/", nullptr},
    {"xsi", "http://www.w3.org/2001/XMLSchema-instance", "http://www.w3.org/*/XMLSchema-instance",
     nullptr},
    {"xsd", "http://www.w3.org/2001/XMLSchema", "http://www.w3.org/*/XMLSchema", nullptr},
    {nullptr, nullptr, nullptr, nullptr}};

}  // namespace

int use_standard_namespaces(struct soap *s) {
    if (s->local_namespace_table) return STATUS_OK;
    // A table of the context's own whose working copy could not be made.
    if (s->namespace_table) return s->status = STATUS_OUT_OF_MEMORY;
    soap_set_namespaces(s, s->soap_version == 2 ? kStandard12 : kStandard11);
    return s->local_namespace_table ? STATUS_OK : (s->status = STATUS_OUT_OF_MEMORY);
}

}  // namespace quillon
