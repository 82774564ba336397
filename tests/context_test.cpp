// Context record lifecycle: set-up, reset, copy, end and tear-down.
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "test_support.h"

namespace {

using ContextTest = LeakCheck;

// Gives s a working namespace table whose encoding row holds an owned copy
// of current (when given) and points encoding_style at the row's URI in
// use; returns that URI.
const char *give_working_table(struct soap *s, const char *current) {
    // Three rows are allocated but only two are filled: the zeroed third row has a null prefix and
    // closes the table. The blocks come from SM_alloc because the context takes over the table and
    // the copied URI, and soap_free later releases both.
    auto *t = static_cast<struct namespace_entry *>(SM_alloc(3 * sizeof(struct namespace_entry)));
    memset(t, 0, 3 * sizeof *t);
    t[0].prefix = "SOAP-ENV";
    t[1].prefix = "SOAP-ENC";
    t[1].uri = "urn:enc";
    if (current) {
        t[1].current_uri = static_cast<char *>(SM_alloc(strlen(current) + 1));
        strcpy(t[1].current_uri, current);
    }
    s->local_namespace_table = t;
    // The style is set to the very pointer held in the row, not to an equal string, so that tests
    // can see what happens to a style that aliases the table. With current given it is heap memory
    // that dies with the table; without it, it is the literal "urn:enc".
    s->encoding_style = current ? t[1].current_uri : t[1].uri;
    return s->encoding_style;
}

// No set-up call is made here: declaring the record is enough, as its constructor installs the
// defaults. An init_state of 1 marks a context set up by itself, while the tests below expect 2
// for a copy.
TEST_F(ContextTest, InitInstallsDefaults) {
    struct soap s;
    EXPECT_EQ(s.init_state, 1);
    // 9 and 17 significant digits are what a float and a double need to survive the trip to text
    // and back unchanged.
    EXPECT_STREQ(s.float_text_format, "%.9G");
    EXPECT_STREQ(s.double_text_format, "%.17lG");
    EXPECT_STREQ(s.attachment_id_format, "cid:id%d");
    EXPECT_STREQ(s.http_version_text, "1.1");
    EXPECT_STREQ(s.encoding_style, "");
    EXPECT_EQ(s.keep_alive_limit, 100);
    EXPECT_EQ(s.proxy_port, 8080);
    EXPECT_EQ(s.cookie_limit, 32);
    // Descriptors 1 and 0 are standard output and input, while -1 in the socket fields means that
    // none is open.
    EXPECT_EQ(s.out_fd, 1);
    EXPECT_EQ(s.in_fd, 0);
    EXPECT_EQ(s.master_socket, -1);
    EXPECT_EQ(s.conn_socket, -1);
    EXPECT_EQ(s.message_phase, 9);
    EXPECT_EQ(s.status, STATUS_OK);
    EXPECT_EQ(s.http_content_type, nullptr);
    EXPECT_EQ(s.namespace_table, nullptr);
    // Every slot the library calls without testing has a default.
    EXPECT_NE(s.http_post_hook, nullptr);
    EXPECT_NE(s.http_get_hook, nullptr);
    EXPECT_NE(s.http_header_line_hook, nullptr);
    EXPECT_NE(s.http_response_hook, nullptr);
    EXPECT_NE(s.http_parse_hook, nullptr);
    EXPECT_NE(s.http_parse_header_hook, nullptr);
    EXPECT_NE(s.resolve_host_hook, nullptr);
    EXPECT_NE(s.close_socket_hook, nullptr);
    EXPECT_NE(s.shutdown_socket_hook, nullptr);
    EXPECT_NE(s.connect_hook, nullptr);
    EXPECT_NE(s.accept_hook, nullptr);
    EXPECT_NE(s.disconnect_hook, nullptr);
    EXPECT_NE(s.send_hook, nullptr);
    EXPECT_NE(s.recv_hook, nullptr);
    EXPECT_NE(s.poll_hook, nullptr);
    EXPECT_NE(s.plugin_hook, nullptr);
    EXPECT_NE(s.tls_auth_hook, nullptr);
    EXPECT_NE(s.tls_verify_hook, nullptr);
    // These three start out null, so a caller has to test them before calling through them.
    EXPECT_EQ(s.http_form_hook, nullptr);
    EXPECT_EQ(s.set_error_hook, nullptr);
    EXPECT_EQ(s.connect_override_hook, nullptr);
}

// The input and output modes are given apart here, and active_mode starts out equal to the output
// one: 0, although the input mode holds MODE_KEEP_ALIVE. That flag on the input side alone is
// enough to raise keep_alive_state.
TEST_F(ContextTest, Init2SetsModesAndKeepAlive) {
    struct soap s;
    soap_init2(&s, MODE_KEEP_ALIVE, 0);
    EXPECT_EQ(s.input_mode, (uint32_t)MODE_KEEP_ALIVE);
    EXPECT_EQ(s.output_mode, 0u);
    EXPECT_EQ(s.active_mode, 0u);
    EXPECT_EQ(s.keep_alive_state, 1);
    // The same record is set up again next, so what the first set-up holds is released before it
    // is overwritten.
    soap_done(&s);

    soap_init1(&s, MODE_INDENT);
    EXPECT_EQ(s.input_mode, (uint32_t)MODE_INDENT);
    EXPECT_EQ(s.output_mode, (uint32_t)MODE_INDENT);
    EXPECT_EQ(s.active_mode, (uint32_t)MODE_INDENT);
    EXPECT_EQ(s.keep_alive_state, 0);
}

TEST_F(ContextTest, NewAndDel) {
    struct soap *s = soap_new2(MODE_STRICT, MODE_INDENT);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->input_mode, (uint32_t)MODE_STRICT);
    EXPECT_EQ(s->output_mode, (uint32_t)MODE_INDENT);
    // This block is never freed by hand. It belongs to the context, so soap_end has to run before
    // soap_done and soap_del take the context away.
    ASSERT_NE(soap_malloc(s, 10), nullptr);
    soap_end(s);
    soap_done(s);
    soap_del(s);
}

TEST_F(ContextTest, BeginKeepsBufferedInputOnlyWithKeepAlive) {
    struct soap s;
    // Ten bytes are buffered and three are consumed, so seven are unread. Without keep-alive they
    // belong to a finished connection and are dropped; with it they may be the start of the next
    // message and must stay.
    s.io_length = 10;
    s.io_position = 3;
    soap_begin(&s);
    EXPECT_EQ(s.io_length, 0u);
    EXPECT_EQ(s.io_position, 0u);

    s.input_mode = MODE_KEEP_ALIVE;
    soap_begin(&s);  // keep_alive_state was 0, now becomes 1
    // The buffer is filled only now, after the call that raised keep_alive_state, so that the next
    // soap_begin already finds the state at 1.
    s.io_length = 10;
    s.io_position = 3;
    soap_begin(&s);
    EXPECT_EQ(s.io_length, 10u);
    EXPECT_EQ(s.io_position, 3u);
    EXPECT_EQ(s.keep_alive_state, 1);
}

TEST_F(ContextTest, BeginResetsPerMessageState) {
    struct soap s;
    // Each field gets a value other than its default, so that a reset that skips one of them shows
    // up.
    s.status = STATUS_FAULT;
    s.nesting_level = 5;
    s.message_phase = 3;
    s.id_counter = 8;
    strcpy(s.endpoint_text, "http://x/");
    ASSERT_EQ(soap_store_lab(&s, "abc", 3), STATUS_OK);
    soap_begin(&s);
    EXPECT_EQ(s.status, STATUS_OK);
    EXPECT_EQ(s.nesting_level, 0u);
    EXPECT_EQ(s.message_phase, 9);
    EXPECT_EQ(s.id_counter, 0);
    EXPECT_STREQ(s.endpoint_text, "");
    // Buffer and capacity must be cleared together: a capacity left behind would promise room in a
    // block that is gone.
    EXPECT_EQ(s.label_buffer, nullptr);
    EXPECT_EQ(s.label_capacity, 0u);
}

TEST_F(ContextTest, DoneTwiceAndOnUninitialisedContext) {
    struct soap s;
    soap_done(&s);
    soap_done(&s);
    // Still 1 after two tear-downs: soap_done leaves a record that can be torn down again, which
    // matters because the destructor runs on it too.
    EXPECT_EQ(s.init_state, 1);
    soap_end(nullptr);
    soap_done(nullptr);
    struct soap raw;
    // Zeroing wipes out what the constructor did, so init_state is 0, neither 1 nor 2. The cast to
    // void * tells the compiler that clearing a class type bytewise is intended.
    memset(static_cast<void *>(&raw), 0, sizeof raw);  // never set up
    soap_end(&raw);
    soap_done(&raw);
    soap_delete(&raw, nullptr);
    soap_init(&s);  // set up again after a tear-down
    EXPECT_NE(soap_strdup(&s, "x"), nullptr);
}

TEST_F(ContextTest, FreeResetsEncodingStyleThatPointsIntoLocalTable) {
    struct soap s;
    give_working_table(&s, "urn:current");
    soap_free(&s);
    EXPECT_STREQ(s.encoding_style, "");
    EXPECT_EQ(s.local_namespace_table, nullptr);

    // The helper overwrites the table pointer without releasing an earlier table, so it may be
    // called again only because soap_free has run. This time the style is a literal that would not
    // dangle, yet it is reset as well, since it came from the table.
    give_working_table(&s, nullptr);
    soap_free(&s);
    EXPECT_STREQ(s.encoding_style, "");
}

TEST_F(ContextTest, CopyContextSharesConfigurationAndOwnsPerMessageData) {
    struct soap s;
    s.http_user = "u";
    s.http_password = "p";
    s.soap_action = "act";
    s.user_data = &s;
    // The number is a made-up descriptor, there only to be recognised later.
    s.master_socket = 12345;  // a copy never closes it
    struct SOAP_ENV__Header h;
    s.header_record = &h;
    // Attachments queued in the source's managed memory stay with it.
    soap_set_mime(&s, "application-boundary", "<root>");
    char data[] = "part";
    ASSERT_EQ(soap_set_mime_attachment(&s, data, 4, 0, "text/plain", "<p>", nullptr, nullptr), 0);
    struct soap *c = soap_copy(&s);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->init_state, 2);
    EXPECT_EQ(c->mime_boundary, nullptr);
    EXPECT_EQ(c->mime_start, nullptr);
    EXPECT_EQ(c->mime_first, nullptr);
    EXPECT_EQ(c->output_mode, s.output_mode);
    EXPECT_EQ(c->http_user, nullptr);
    EXPECT_EQ(c->http_password, nullptr);
    EXPECT_EQ(c->soap_action, nullptr);
    EXPECT_EQ(c->header_record, nullptr);
    EXPECT_EQ(c->fault_record, nullptr);
    // The application's own pointer is shared, unlike the credentials, the action and the header,
    // which belong to one message.
    EXPECT_EQ(c->user_data, &s);
    // An empty chain means that soap_end on the copy cannot release blocks of the source. The
    // string duplicated next gives the copy a block of its own to release.
    EXPECT_EQ(c->allocation_chain, nullptr);
    EXPECT_NE(soap_strdup(c, "copy's own"), nullptr);
    soap_end(c);
    soap_done(c);
    EXPECT_EQ(c->master_socket, 12345);
    soap_del(c);
    EXPECT_EQ(s.master_socket, 12345);
    // Taken back before the destructor of s runs, since s, unlike its copy, would treat 12345 as
    // its own socket to close.
    s.master_socket = -1;
    soap_end(&s);
}

// A copy starts without a working namespace table: an encoding style that
// points at a URI the source's table owns would outlive that table.
TEST_F(ContextTest, CopyDoesNotKeepAnEncodingStyleOwnedBySourceTable) {
    struct soap s;
    const char *owned = give_working_table(&s, "urn:current");
    struct soap *c = soap_copy(&s);
    ASSERT_NE(c, nullptr);
    // Addresses are compared while the source's table still exists. The text is read only after
    // the table is released, when a style still pointing there would be a read of freed memory.
    EXPECT_NE(c->encoding_style, owned);
    soap_free(&s);  // releases the owned URI
    EXPECT_STREQ(c->encoding_style, "");
    // A style the application gave is shared as it is.
    s.encoding_style = "urn:app";
    struct soap *c2 = soap_copy(&s);
    ASSERT_NE(c2, nullptr);
    EXPECT_STREQ(c2->encoding_style, "urn:app");
    for (struct soap *x : {c, c2}) {
        soap_done(x);
        soap_del(x);
    }
}

TEST_F(ContextTest, CopyFromNullOrTornDownSource) {
    struct soap d;
    EXPECT_EQ(soap_copy_context(&d, nullptr), nullptr);
    struct soap raw;
    memset(static_cast<void *>(&raw), 0, sizeof raw);
    // A zeroed record is refused as a source just like a null one, and soap_copy passes that
    // refusal on as a null result.
    EXPECT_EQ(soap_copy_context(&d, &raw), nullptr);
    EXPECT_EQ(soap_copy(&raw), nullptr);
    struct soap s;
    // A null target is treated as an allocation that failed. The error goes to the source, the
    // only context there is to carry it.
    EXPECT_EQ(soap_copy_context(nullptr, &s), nullptr);
    EXPECT_EQ(s.status, STATUS_OUT_OF_MEMORY);
}

TEST_F(ContextTest, CopyConstructorAndDestructor) {
    struct soap s;
    soap_strdup(&s, "source");
    {
        // Nothing ends c by hand: its destructor has to release "copy" at the closing brace and
        // leave "source" to s.
        struct soap c(s);
        EXPECT_EQ(c.init_state, 2);
        soap_strdup(&c, "copy");
    }
    soap_end(&s);
}

TEST_F(ContextTest, CopyStreamHandsOverConnection) {
    struct soap a, b;
    a.conn_socket = 7;
    // With five bytes buffered and a position of 2, "llo" is still unread. Those bytes have
    // already left the socket, so the buffer and its position must travel with the descriptor.
    a.io_length = 5;
    a.io_position = 2;
    memcpy(a.io_buffer, "hello", 5);
    a.timeout_recv = 3;
    a.keep_alive_state = 1;
    soap_copy_stream(&b, &a);
    EXPECT_EQ(b.conn_socket, 7);
    EXPECT_EQ(b.io_length, 5u);
    EXPECT_EQ(b.io_position, 2u);
    EXPECT_EQ(memcmp(b.io_buffer, "hello", 5), 0);
    EXPECT_EQ(b.timeout_recv, 3);
    EXPECT_EQ(a.conn_socket, 7);  // nothing is reset in the source
    // Both records now name descriptor 7, which this test never opened. Clearing both keeps their
    // destructors from closing it.
    a.conn_socket = -1;
    b.conn_socket = -1;
}

TEST_F(ContextTest, DoneRestoresDefaultHooks) {
    struct soap s;
    // The default is remembered from the fresh context, so the check does not depend on which
    // function it is.
    auto default_send = s.send_hook;
    s.send_hook = [](struct soap *, const char *, size_t) { return 0; };
    s.count_done_hook = [](struct soap *) { return 0; };
    s.recv_done_hook = [](struct soap *) { return 0; };
    soap_done(&s);
    EXPECT_EQ(s.send_hook, default_send);
    EXPECT_EQ(s.count_done_hook, nullptr);
    EXPECT_NE(s.recv_done_hook, nullptr);  // kept
}

// A plugin whose data each context owns: a copy gets its own block.
int owned_plugin(struct soap *, struct plugin_record *p, void *) {
    // Static because the record keeps the pointer after this function has returned.
    static const char kId[] = "owned";
    p->id = kId;
    p->data = SM_alloc(16);
    if (!p->data) return STATUS_OUT_OF_MEMORY;
    // Without this callback's new block, two contexts would hold the same data and the delete
    // callback would free it twice.
    p->copy_callback = [](struct soap *, struct plugin_record *dst,
                          struct plugin_record *) -> int {
        dst->data = SM_alloc(16);
        return dst->data ? STATUS_OK : STATUS_OUT_OF_MEMORY;
    };
    p->delete_callback = [](struct soap *, struct plugin_record *q) { SM_free(q->data); };
    return STATUS_OK;
}

// Assignment does what a copy does: the target's own data is released, the
// source's owned data is never shared, and both contexts end cleanly (the
// sanitizer build sees any double release).
TEST_F(ContextTest, AssignmentCopiesAsACopyDoes) {
    struct soap a;
    a.timeout_send = 42;
    give_working_table(&a, "urn:current");
    ASSERT_EQ(soap_register_plugin_arg(&a, owned_plugin, nullptr), STATUS_OK);
    ASSERT_EQ(soap_append_lab(&a, "abc", 3), STATUS_OK);
    {
        struct soap b;
        // The target gets a label buffer and a table of its own, which the assignment has to
        // release before it takes on the new state.
        ASSERT_EQ(soap_append_lab(&b, "own", 3), STATUS_OK);
        give_working_table(&b, nullptr);
        b = a;
        EXPECT_EQ(b.init_state, 2);
        EXPECT_EQ(b.timeout_send, 42);
        EXPECT_EQ(b.label_buffer, nullptr);
        EXPECT_EQ(b.local_namespace_table, nullptr);
        EXPECT_STREQ(b.encoding_style, "");
        ASSERT_NE(b.plugin_list, nullptr);
        EXPECT_NE(b.plugin_list, a.plugin_list);
        EXPECT_NE(soap_lookup_plugin(&b, "owned"), soap_lookup_plugin(&a, "owned"));
        // Going through a reference keeps compilers from warning about a plain self-assignment.
        // The case matters because releasing the target first would destroy the source as well.
        soap &same = b;
        b = same;  // onto itself
        EXPECT_EQ(b.timeout_send, 42);
        // The target now holds a plugin block from the first assignment, which has to be released
        // before the next one is made.
        b = a;  // again, over a copy
        EXPECT_NE(b.plugin_list, a.plugin_list);
    }
    EXPECT_EQ(a.timeout_send, 42);
    EXPECT_NE(a.label_buffer, nullptr);
}

// An assignment that cannot copy leaves a usable fresh context that shows
// the failure, and nothing leaks.
TEST_F(ContextTest, FailedAssignmentLeavesAFreshContext) {
    struct soap a;
    // Registered before the failures begin, so that only allocations made for b can fail.
    ASSERT_EQ(soap_register_plugin_arg(&a, owned_plugin, nullptr), STATUS_OK);
    for_each_allocation_failure([&](long) {
        struct soap b;
        b = a;
        // An assignment has no null result to return, so init_state tells whether the copy was
        // made: 2 if it was, 1 for the fresh context left after a failure.
        bool failed = b.init_state != 2;
        if (failed) {
            EXPECT_EQ(b.init_state, 1);
            EXPECT_EQ(b.status, STATUS_OUT_OF_MEMORY);
            EXPECT_EQ(b.plugin_list, nullptr);
        }
        return failed;
    });
}

TEST_F(ContextTest, OpenLogfile) {
    struct soap s;
    soap_open_logfile(&s, 0);  // no name: nothing
    EXPECT_EQ(s.log_files[0], nullptr);
    // A writable array, since mkstemp puts the name it chose in place of the X's. Its descriptor
    // is closed at once because soap_open_logfile opens the file by name.
    char path[] = "/tmp/quillon_logXXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    s.log_paths[2] = path;
    soap_open_logfile(&s, 2);
    ASSERT_NE(s.log_files[2], nullptr);
    fclose(s.log_files[2]);
    remove(path);
    // The directory does not exist, so the open fails and the slot must stay null.
    s.log_paths[1] = "/nonexistent-dir/x.log";
    soap_open_logfile(&s, 1);
    EXPECT_EQ(s.log_files[1], nullptr);
}

TEST_F(ContextTest, RandVaries) {
    int a = soap_rand(), b = soap_rand(), c = soap_rand();
    // Fails only when all three draws agree: 5, 5, 9 passes, so one chance repeat does no harm.
    EXPECT_FALSE(a == b && b == c);
}

TEST_F(ContextTest, CopyFailsCleanlyWhenMemoryRunsOut) {
    struct soap s;
    // The cookie is built with SM_alloc because the context owns its list and releases it. Zeroing
    // leaves the link and the other texts null, which makes a list of one.
    struct cookie_record *c = static_cast<struct cookie_record *>(SM_alloc(sizeof *c));
    memset(c, 0, sizeof *c);
    c->name_text = static_cast<char *>(SM_alloc(2));
    strcpy(c->name_text, "n");
    s.cookie_list = c;
    for_each_allocation_failure([&](long) {
        struct soap *copy = soap_copy(&s);
        // A null result stands for a failure at whatever point it struck, so anything copied up to
        // then must already have been released by soap_copy.
        if (!copy) return true;
        soap_done(copy);
        soap_del(copy);
        return false;
    });
}

}  // namespace
