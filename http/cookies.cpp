// Cookies kept by a context: the store, the "Set-Cookie" and "Cookie"
// writers and the parser of both headers.
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "context/memory.h"
#include "http/http_internal.h"
#include "platform/platform.h"

namespace quillon {
namespace {

// Where the name and value of a written cookie end at the latest, so that
// the attributes behind them still fit the buffer.
constexpr size_t kServerNameRoom = 4064;
constexpr size_t kClientNameRoom = 4080;

void free_cookie(struct cookie_record *c) {
    mem_free(c->name_text);
    mem_free(c->value_text);
    mem_free(c->domain_text);
    mem_free(c->path_text);
    mem_free(c);
}

inline const char *skip_slash(const char *path) { return path && *path == '/' ? path + 1 : path; }

inline bool same_text(const char *a, const char *b) {
    if (!a || !b) return a == b;
    return !strcmp(a, b);
}

// Needs "%XX" in a cookie name or value: controls, blanks, bytes above 127,
// the separators of the header, and '%' itself so that a value comes back as
// it was sent.
inline bool needs_escape(unsigned char c) {
    return c < 0x21 || c > 0x7F || strchr("()<>@,;:\\\"/[]?={}%", c) != nullptr;
}

// Appends formatted text to buffer (holding *n characters of capacity),
// or nothing when it would not fit whole.
void append(char *buffer, size_t capacity, size_t *n, const char *format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 4, 5)))
#endif
    ;
void append(char *buffer, size_t capacity, size_t *n, const char *format, ...) {
    va_list args;
    va_start(args, format);
    int r = vsnprintf(buffer + *n, capacity - *n, format, args);
    va_end(args);
    if (r >= 0 && static_cast<size_t>(r) < capacity - *n)
        *n += static_cast<size_t>(r);
    else
        buffer[*n] = '\0';
}

// The encoded name, then "=" and the encoded value when there is one,
// within room characters.
size_t encode_pair(const struct cookie_record *c, char *buffer, size_t room) {
    size_t n = soap_encode_cookie(c->name_text, buffer, room);
    if (c->value_text && *c->value_text && n + 2 < room) {
        buffer[n++] = '=';
        n += soap_encode_cookie(c->value_text, buffer + n, room - n);
    }
    return n;
}

bool equal_without_case(const char *a, const char *b, size_t n) {
    for (size_t i = 0; i < n; i++) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// The host belongs to the domain: it is the domain, or ends in a dot and
// the domain (labels whole, never a prefix or a part of a label). A
// leading dot of the domain and a port behind it do not count.
bool domain_matches(const char *domain, const char *host) {
    if (*domain == '.') domain++;
    size_t d = strcspn(domain, ":");
    size_t h = strlen(host);
    if (!d || d > h || !equal_without_case(domain, host + h - d, d)) return false;
    return d == h || host[h - d - 1] == '.';
}

// The request path lies at or below the cookie's path, on a segment
// boundary: "app" covers "app" and "app/x", not "application". Both
// without their leading slash.
bool path_matches(const char *cookie, const char *path) {
    size_t n = strlen(cookie);
    if (!n) return true;
    if (strncmp(cookie, path, n)) return false;
    char next = path[n];
    return cookie[n - 1] == '/' || next == '\0' || next == '/' || next == '?';
}

// A date of "Expires": a day name and comma, then day, month and year
// (blanks or dashes between them; a two-digit year counts from 2000) and
// hh:mm:ss, read as UTC. false when it is no such date.
bool read_expiry(const char *text, int64_t *when) {
    static const char kMonths[] = "janfebmaraprmayjunjulaugsepoctnovdec";
    const char *p = text;
    while ((*p >= 'A' && *p <= 'Z') || (*p >= 'a' && *p <= 'z')) p++;
    if (*p == ',') p++;
    while (*p == ' ') p++;
    auto number = [&p](int digits, int *out) {
        int v = 0, k = 0;
        for (; k < digits && *p >= '0' && *p <= '9'; k++, p++) v = v * 10 + (*p - '0');
        *out = v;
        return k;
    };
    struct tm tm;
    memset(&tm, 0, sizeof tm);
    int day, year, hour, minute, second;
    if (!number(2, &day) || (*p != ' ' && *p != '-')) return false;
    p++;
    int month = -1;
    for (int m = 0; m < 12 && p[0] && p[1] && p[2]; m++)
        if (equal_without_case(p, kMonths + 3 * m, 3)) month = m;
    if (month < 0) return false;
    p += 3;
    if (*p != ' ' && *p != '-') return false;
    p++;
    int k = number(4, &year);
    if (k == 4 && *p == ':') {
        // Year and hour run together ("9408:49:37"): two digits each.
        hour = year % 100;
        year = 2000 + year / 100;
    } else {
        if (k == 2)
            year += 2000;
        else if (k != 4)
            return false;
        while (*p == ' ') p++;
        if (number(2, &hour) != 2) return false;
    }
    if (*p++ != ':' || number(2, &minute) != 2 || *p++ != ':' || number(2, &second) != 2)
        return false;
    if (day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) return false;
    tm.tm_year = year - 1900;
    tm.tm_mon = month;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    int64_t t = platform::time_from_utc(&tm);
    // A date before 1970 has passed: 1 stands for "long ago" (0 is "never").
    *when = t > 0 ? t : 1;
    return true;
}

// The value of "Expires": the usual date holds blanks and a comma, so an
// unquoted value runs to the next ';'. Returns where that stands.
const char *read_date_value(char *buffer, size_t capacity, const char *text) {
    while (*text == ' ' || *text == '\t') text++;
    if (*text == '"') return decode_header_token(buffer, capacity, text, ";");
    size_t n = strcspn(text, ";");
    size_t k = n;
    while (k && (text[k - 1] == ' ' || text[k - 1] == '\t')) k--;
    if (k >= capacity) k = capacity - 1;
    memcpy(buffer, text, k);
    buffer[k] = '\0';
    return text + n;
}

// A cookie being parsed, before it is stored.
struct Parsed {
    char *name = nullptr;
    char *value = nullptr;
    char *domain = nullptr;
    char *path = nullptr;
    uint32_t version = 0;
    int64_t expires = 0;
    bool secure = false;
};

void clear(Parsed *c) {
    mem_free(c->name);
    mem_free(c->value);
    mem_free(c->domain);
    mem_free(c->path);
    *c = Parsed();
}

inline char *copy_or_null(const char *text) { return text && *text ? mem_strdup(text) : nullptr; }

inline void replace(char **slot, const char *text) {
    mem_free(*slot);
    *slot = copy_or_null(text);
}

uint32_t read_unsigned(const char *text) {
    return static_cast<uint32_t>(strtoul(text, nullptr, 10));
}

// Max-Age seconds from now, held inside what a time value can take.
int64_t expiry_after(int64_t now, const char *text) {
    char *end;
    long long age = strtoll(text, &end, 10);
    if (end == text) return 0;
    if (age <= 0) return 1;
    if (age > INT64_MAX - now) return INT64_MAX;
    return now + age;
}

// The default path of a cookie a host sets without one: the directory of
// the request path, without its leading slash.
void default_path(const char *request_path, char *buffer, size_t capacity) {
    const char *p = skip_slash(request_path ? request_path : "");
    size_t n = strcspn(p, "?#");
    while (n && p[n - 1] != '/') n--;
    if (n) n--;
    if (n >= capacity) n = capacity - 1;
    memcpy(buffer, p, n);
    buffer[n] = '\0';
}

void store(struct soap *s, Parsed *c, const char *host, const char *request_path) {
    const char *domain = c->domain;
    const char *path = c->path;
    char directory[SOAP_TEXT_BUFFER_SIZE];
    if (host) {
        // A host sets cookies for itself and the domains above it only.
        if (domain) {
            if (!domain_matches(domain, host)) return clear(c);
            if (*domain == '.') domain++;
        } else {
            domain = host;
        }
        if (!path) {
            default_path(request_path, directory, sizeof directory);
            path = directory;
        }
    }
    struct cookie_record *r = soap_set_cookie(s, c->name, c->value, domain, path);
    if (r) {
        r->version_number = c->version;
        r->expires_at = c->expires;
        r->secure_only = c->secure;
        r->from_peer = 1;
        r->changed = 0;
    }
    clear(c);
}

}  // namespace

void http_store_cookies(struct soap *s, const char *text, const char *host,
                        const char *request_path) {
    if (!text || !*text) return;
    int64_t now = static_cast<int64_t>(time(nullptr));
    char *name = static_cast<char *>(mem_alloc(2 * kCookieBufferSize));
    if (!name) return;
    char *value = name + kCookieBufferSize;
    Parsed current, pending;
    bool has_current = false;
    const char *p = text;
    while (*p) {
        // The separator before this name: in a "Set-Cookie" value the
        // attributes of one cookie are joined by ';', cookies by ','.
        char before = *p;
        p = soap_decode_key(name, kCookieBufferSize, p);
        bool expires = !soap_tag_cmp(name, "Expires");
        if (expires && *p == '=') {
            p = read_date_value(value, kCookieBufferSize, p + 1);
        } else {
            p = soap_decode_val(value, kCookieBufferSize, p);
        }
        if (!*name) continue;
        Parsed *target = has_current ? &current : &pending;
        if (!soap_tag_cmp(name, "$Version")) {
            target->version = read_unsigned(value);
        } else if (!soap_tag_cmp(name, "$Path")) {
            replace(&target->path, value);
        } else if (!soap_tag_cmp(name, "$Domain")) {
            replace(&target->domain, value);
        } else if (has_current && !soap_tag_cmp(name, "Path")) {
            replace(&current.path, value);
        } else if (has_current && !soap_tag_cmp(name, "Domain")) {
            replace(&current.domain, value);
        } else if (has_current && !soap_tag_cmp(name, "Version")) {
            current.version = read_unsigned(value);
        } else if (has_current && !soap_tag_cmp(name, "Max-Age")) {
            int64_t when = expiry_after(now, value);
            if (when) current.expires = when;
        } else if (has_current && expires) {
            int64_t when;
            if (strlen(value) > 20 && read_expiry(value, &when)) current.expires = when;
        } else if (has_current && !soap_tag_cmp(name, "Secure")) {
            current.secure = true;
        } else if (has_current && host && before == ';') {
            // Another attribute of the cookie being set (HttpOnly, SameSite,
            // Comment, ...): nothing this store keeps.
        } else {
            if (has_current) store(s, &current, host, request_path);
            current.name = mem_strdup(name);
            current.value = copy_or_null(value);
            current.domain = mem_strdup(pending.domain);
            current.path = mem_strdup(pending.path);
            current.version = pending.version;
            has_current = current.name != nullptr;
            if (!has_current) clear(&current);
        }
    }
    if (has_current) store(s, &current, host, request_path);
    clear(&pending);
    mem_free(name);
}

}  // namespace quillon

using namespace quillon;

extern "C" {

struct cookie_record *soap_cookie(struct soap *s, const char *name, const char *domain,
                                  const char *path) {
    if (!name) return nullptr;
    if (!domain) domain = s->cookie_domain;
    if (!path) path = s->cookie_path;
    // With no domain or no path to compare, only a cookie that has none
    // either is the same cookie.
    path = skip_slash(path);
    size_t n = path ? strlen(path) : 0;
    for (struct cookie_record *c = s->cookie_list; c; c = c->link) {
        if (strcmp(c->name_text, name)) continue;
        if (!same_text(c->domain_text, domain)) continue;
        if (!path ? c->path_text != nullptr : !c->path_text || strncmp(c->path_text, path, n))
            continue;
        return c;
    }
    return nullptr;
}

struct cookie_record *soap_set_cookie(struct soap *s, const char *name, const char *value,
                                      const char *domain, const char *path) {
    if (!name) return nullptr;
    if (!domain) domain = s->cookie_domain;
    if (!path) path = s->cookie_path;
    if (!path) {
        soap_set_receiver_error(s, "Cookie path not set", nullptr, STATUS_HTTP_ERROR);
        return nullptr;
    }
    path = skip_slash(path);
    struct cookie_record *c = soap_cookie(s, name, domain, path);
    if (c) {
        c->changed = 1;
    } else {
        // The store holds cookie_limit cookies at most; a new one takes its
        // place in front of the first of its name whose path sorts before
        // its own, so that cookies of one name stand in order of falling
        // path.
        struct cookie_record **place = &s->cookie_list;
        int32_t count = 0;
        bool placed = false;
        for (struct cookie_record **q = &s->cookie_list; *q; q = &(*q)->link) {
            count++;
            if (!placed && !strcmp((*q)->name_text, name) && (*q)->path_text &&
                strcmp((*q)->path_text, path) < 0) {
                place = q;
                placed = true;
            }
            if (!placed) place = &(*q)->link;
        }
        if (count >= s->cookie_limit) return nullptr;
        c = static_cast<struct cookie_record *>(mem_alloc(sizeof *c));
        if (!c) return nullptr;
        memset(c, 0, sizeof *c);
        c->name_text = mem_strdup(name);
        if (!c->name_text) {
            mem_free(c);
            return nullptr;
        }
        c->expires_at = -1;
        c->max_age = -1;
        c->link = *place;
        *place = c;
    }
    // The texts given may be the record's own: copy before releasing.
    char *v = copy_or_null(value);
    char *d = mem_strdup(domain);
    char *p = mem_strdup(path);
    mem_free(c->value_text);
    mem_free(c->domain_text);
    mem_free(c->path_text);
    c->value_text = v;
    c->domain_text = d;
    c->path_text = p;
    c->session_only = 1;
    c->from_peer = 0;
    return c;
}

void soap_clr_cookie(struct soap *s, const char *name, const char *domain, const char *path) {
    if (!domain) domain = s->cookie_domain;
    if (!domain) {
        soap_set_receiver_error(s, "Cookie domain not set", nullptr, STATUS_HTTP_ERROR);
        return;
    }
    if (!path) path = s->cookie_path;
    if (!path) {
        soap_set_receiver_error(s, "Cookie path not set", nullptr, STATUS_HTTP_ERROR);
        return;
    }
    path = skip_slash(path);
    // The texts compared may be a removed cookie's own (a caller naming the
    // cookie by its fields): the removed ones are released after the walk.
    struct cookie_record *removed = nullptr;
    for (struct cookie_record **q = &s->cookie_list; *q;) {
        struct cookie_record *c = *q;
        if (name && !strcmp(c->name_text, name) && c->domain_text &&
            !strcmp(c->domain_text, domain) && c->path_text &&
            !strncmp(c->path_text, path, strlen(c->path_text))) {
            *q = c->link;
            c->link = removed;
            removed = c;
        } else {
            q = &c->link;
        }
    }
    while (removed) {
        struct cookie_record *next = removed->link;
        free_cookie(removed);
        removed = next;
    }
}

char *soap_cookie_value(struct soap *s, const char *name, const char *domain, const char *path) {
    struct cookie_record *c = soap_cookie(s, name, domain, path);
    return c ? c->value_text : nullptr;
}

char *soap_env_cookie_value(struct soap *s, const char *name, const char *domain,
                            const char *path) {
    struct cookie_record *c = soap_cookie(s, name, domain, path);
    return c && c->from_peer ? c->value_text : nullptr;
}

int64_t soap_cookie_expire(struct soap *s, const char *name, const char *domain, const char *path) {
    struct cookie_record *c = soap_cookie(s, name, domain, path);
    return c ? c->expires_at : -1;
}

int soap_set_cookie_expire(struct soap *s, const char *name, int32_t max_age, const char *domain,
                           const char *path) {
    struct cookie_record *c = soap_cookie(s, name, domain, path);
    if (!c) return -1;
    c->max_age = max_age;
    c->changed = 1;
    return 0;
}

int soap_set_cookie_session(struct soap *s, const char *name, const char *domain,
                            const char *path) {
    struct cookie_record *c = soap_cookie(s, name, domain, path);
    if (!c) return -1;
    c->session_only = 1;
    c->changed = 1;
    return 0;
}

int soap_clr_cookie_session(struct soap *s, const char *name, const char *domain,
                            const char *path) {
    struct cookie_record *c = soap_cookie(s, name, domain, path);
    if (!c) return -1;
    c->session_only = 0;
    c->changed = 1;
    return 0;
}

size_t soap_encode_cookie(const char *text, char *buffer, size_t capacity) {
    if (!capacity) return 0;
    size_t n = 0;
    for (const char *p = text ? text : ""; *p; p++) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (needs_escape(c)) {
            if (n + 3 >= capacity) break;
            buffer[n++] = '%';
            buffer[n++] = "0123456789ABCDEF"[c >> 4];
            buffer[n++] = "0123456789ABCDEF"[c & 15];
        } else {
            if (n + 1 >= capacity) break;
            buffer[n++] = static_cast<char>(c);
        }
    }
    buffer[n] = '\0';
    return n;
}

int soap_putsetcookies(struct soap *s) {
    char buffer[kCookieBufferSize];
    for (struct cookie_record *c = s->cookie_list; c; c = c->link) {
        if (!c->changed && c->from_peer) continue;
        size_t n = encode_pair(c, buffer, kServerNameRoom);
        size_t room = kServerNameRoom - n;
        const char *domain = c->domain_text ? c->domain_text : s->cookie_domain;
        if (domain && strlen(domain) < room)
            append(buffer, sizeof buffer, &n, ";Domain=%s", domain);
        const char *path = skip_slash(c->path_text ? c->path_text : s->cookie_path);
        if (path && strlen(path) < room) append(buffer, sizeof buffer, &n, ";Path=/%s", path);
        if (c->version_number && n < 4060)
            append(buffer, sizeof buffer, &n, ";Version=%u", c->version_number);
        if (c->max_age >= 0 && n < 4060)
            append(buffer, sizeof buffer, &n, ";Max-Age=%ld", static_cast<long>(c->max_age));
        if (c->secure_only && n < 4073) append(buffer, sizeof buffer, &n, ";Secure");
        if (http_header(s, "Set-Cookie", buffer)) return s->status;
    }
    return STATUS_OK;
}

int soap_putcookies(struct soap *s, const char *host, const char *path, int secure) {
    int64_t now = static_cast<int64_t>(time(nullptr));
    path = skip_slash(path ? path : "");
    uint32_t version = 0;
    char buffer[kCookieBufferSize];
    for (struct cookie_record **q = &s->cookie_list; *q;) {
        struct cookie_record *c = *q;
        // Expired (a time of -1 or 0 is none).
        if (c->expires_at > 0 && c->expires_at <= now) {
            *q = c->link;
            free_cookie(c);
            continue;
        }
        q = &c->link;
        if (c->domain_text && !domain_matches(c->domain_text, host ? host : "")) continue;
        if (c->path_text && !path_matches(c->path_text, path)) continue;
        if (c->secure_only && !secure) continue;
        size_t n = 0;
        buffer[0] = '\0';
        if (c->version_number != version) {
            append(buffer, sizeof buffer, &n, "$Version=%u;", c->version_number);
            version = c->version_number;
        }
        n += encode_pair(c, buffer + n, kClientNameRoom - n);
        if (c->path_text && strlen(c->path_text) + 11 < kClientNameRoom - n)
            append(buffer, sizeof buffer, &n, ";$Path=\"/%s\"", c->path_text);
        if (c->domain_text && strlen(c->domain_text) + 12 < kClientNameRoom - n)
            append(buffer, sizeof buffer, &n, ";$Domain=\"%s\"", c->domain_text);
        if (http_header(s, "Cookie", buffer)) return s->status;
    }
    return STATUS_OK;
}

void soap_getcookies(struct soap *s, const char *value) {
    http_store_cookies(s, value, nullptr, nullptr);
}

int soap_getenv_cookies(struct soap *s) {
    const char *text = getenv("HTTP_COOKIE");
    if (!text) return -1;
    char *name = static_cast<char *>(mem_alloc(2 * kCookieBufferSize));
    if (!name) return 0;
    char *value = name + kCookieBufferSize;
    while (*text) {
        text = soap_decode_key(name, kCookieBufferSize, text);
        text = soap_decode_val(value, kCookieBufferSize, text);
        if (!*name) continue;
        struct cookie_record *c = soap_set_cookie(s, name, value, nullptr, nullptr);
        if (c) {
            c->from_peer = 1;
            c->changed = 0;
        }
    }
    mem_free(name);
    return 0;
}

void soap_free_cookies(struct soap *s) {
    if (!s) return;
    while (s->cookie_list) {
        struct cookie_record *c = s->cookie_list;
        s->cookie_list = c->link;
        free_cookie(c);
    }
}

struct cookie_record *soap_copy_cookies(struct soap *, const struct soap *source) {
    if (!source) return nullptr;
    struct cookie_record *head = nullptr, **tail = &head;
    for (const struct cookie_record *c = source->cookie_list; c; c = c->link) {
        struct cookie_record *q = static_cast<struct cookie_record *>(mem_alloc(sizeof *q));
        if (!q) break;
        *q = *c;
        q->link = nullptr;
        q->name_text = mem_strdup(c->name_text);
        q->value_text = mem_strdup(c->value_text);
        q->domain_text = mem_strdup(c->domain_text);
        q->path_text = mem_strdup(c->path_text);
        if ((c->name_text && !q->name_text) || (c->value_text && !q->value_text) ||
            (c->domain_text && !q->domain_text) || (c->path_text && !q->path_text)) {
            free_cookie(q);
            break;
        }
        *tail = q;
        tail = &q->link;
    }
    return head;
}

}  // extern "C"
