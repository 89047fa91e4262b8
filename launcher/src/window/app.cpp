/*
 * Hosts the program's web pages in GTK windows with WebKit views, serves their files from embedded
 * data under the "vitrail" scheme, and carries page calls to the application's commands. run
 * starts the toolkit, makes a random bridge token, registers the scheme and opens the configured
 * windows, then blocks in the main loop until the last window is destroyed. A page message is
 * checked against the granted window, the page origin and the token, then goes to a framework
 * command or to the handler as a PageInvocation whose answer is posted back to the UI thread.
 */
#include "window/app.hpp"

#include <atomic>
#include <sys/random.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "window/app_impl.hpp"
#include "window/automation.hpp"
#include "window/bridge_script.hpp"

namespace vitrail {

namespace {

constexpr const char* scheme = "vitrail";

// 16 bytes from getrandom, written as 32 lower-case hex digits; a failed or short read is an
// error, so run never starts without a token.
std::expected<std::string, std::string> random_token() {
    unsigned char bytes[16];
    if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes))
        return std::unexpected("no random bytes for the bridge token");
    std::string token;
    for (unsigned char byte : bytes) token += fmt::format("{:02x}", byte);
    return token;
}

// What the injected script's invoke() reads: {"ok":true,"value":…} or {"ok":false,"error":…},
// around JSON texts.
std::string envelope(bool ok, const std::string& json) {
    // The JSON text is spliced in unescaped, so it must already be valid JSON; answer_once checks
    // that for handler answers.
    return (ok ? R"({"ok":true,"value":)" : R"({"ok":false,"error":)") + json + "}";
}

std::string envelope(const Outcome& outcome) {
    // A failed outcome's error is serialised through nlohmann's conversion, so the page gets it as
    // a JSON value.
    return outcome ? envelope(true, *outcome) : envelope(false, nlohmann::json(outcome.error()).dump());
}

// Answers a page message with an envelope text; UI thread.
void reply_with(WebKitScriptMessageReply* reply, JSCContext* js, const std::string& text) {
    JSCValue* value = jsc_value_new_string(js, text.c_str());
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
}

struct PendingAnswer {
    WebKitScriptMessageReply* reply;
    JSCContext* js;
    std::string text;
};

// A call of one of the application's commands. The reply and the script context are UI-thread
// objects: they are handed to an idle callback, which answers and releases them.
class PageInvocation final : public Invocation {
public:
    // Takes its own references to the reply and the script context, so they stay alive after the
    // message handler returns and until the idle callback releases them.
    PageInvocation(std::string command, std::string args, std::string label,
                   WebKitScriptMessageReply* reply, JSCContext* js)
        : command_(std::move(command)), args_(std::move(args)), label_(std::move(label)),
          reply_(webkit_script_message_reply_ref(reply)), js_(JSC_CONTEXT(g_object_ref(js))) {}
    ~PageInvocation() override {
        // An invocation released unanswered still answers with an error naming the command, so
        // every page message gets a reply.
        if (!answered_.exchange(true))
            post(envelope(refuse(fmt::format("command {} was dropped without an answer", command_))));
    }

    const std::string& command() const override { return command_; }
    const std::string& args_json() const override { return args_; }
    const std::string& window_label() const override { return label_; }
    void resolve(std::string json) override { answer_once(true, json); }
    void reject(std::string json) override { answer_once(false, json); }

private:
    void answer_once(bool ok, const std::string& json) {
        // The atomic exchange lets only the first of resolve, reject and the destructor answer,
        // whichever thread calls first; later calls do nothing.
        if (answered_.exchange(true)) return;
        // A text that is not JSON never reaches the page's parser.
        if (!nlohmann::json::accept(json))
            post(envelope(refuse(fmt::format("command {} gave an answer that is not JSON", command_))));
        else
            post(envelope(ok, json));
    }
    void post(std::string text) {
        // Ownership of the PendingAnswer passes to the idle callback, which runs on the default
        // main context, where the WebKit objects may be touched.
        auto* pending = new PendingAnswer{reply_, js_, std::move(text)};
        g_idle_add(
            [](gpointer data) -> gboolean {
                auto* answer = static_cast<PendingAnswer*>(data);
                reply_with(answer->reply, answer->js, answer->text);
                webkit_script_message_reply_unref(answer->reply);
                g_object_unref(answer->js);
                delete answer;
                return G_SOURCE_REMOVE;
            },
            pending);
    }

    std::string command_, args_, label_;
    WebKitScriptMessageReply* reply_;
    JSCContext* js_;
    std::atomic<bool> answered_{false};
};

// User data of one signal connection; each connection gets its own copy, deleted by free_link when
// the connection goes.
struct WindowLink {
    App::Impl* app;
    WebWindow* window;
};

void free_link(gpointer data, GClosure*) { delete static_cast<WindowLink*>(data); }

// Why a message is not answered, or empty when it may be.
std::string refusal(const App::Impl& app, const WebWindow& window, const nlohmann::json& message) {
    // Checks in order: the window is open and carries the granted label, its current URI lies
    // under the page origin, and the message holds the bridge token as a string.
    if (window.closed || window.label != app.context->granted_window)
        return "calls are answered only in the window " + app.context->granted_window;
    const char* uri = webkit_web_view_get_uri(window.view);
    if (uri == nullptr || !std::string_view(uri).starts_with(page_origin))
        return "calls are answered only for the program's own pages";
    const auto token = message.find("token");
    if (token == message.end() || !token->is_string() || *token != app.token)
        return "message refused: wrong bridge token";
    return {};
}

gboolean on_page_message(WebKitUserContentManager*, JSCValue* value,
                         WebKitScriptMessageReply* reply, gpointer data) {
    auto& link = *static_cast<WindowLink*>(data);
    App::Impl& app = *link.app;
    WebWindow& window = *link.window;
    JSCContext* js = jsc_value_get_context(value);
    // Answers at once with an error envelope; the handler still returns TRUE, telling WebKit the
    // reply was taken care of.
    auto refuse_now = [&](std::string text) { reply_with(reply, js, envelope(refuse(std::move(text)))); };

    // Starts discarded so a non-string value, like unparsable text, fails the object test below;
    // parse with exceptions off also yields discarded.
    nlohmann::json message = nlohmann::json::value_t::discarded;
    if (jsc_value_is_string(value)) {
        char* text = jsc_value_to_string(value);
        message = nlohmann::json::parse(text, nullptr, false);
        g_free(text);
    }
    if (!message.is_object()) {
        refuse_now("message refused: not a bridge message");
        return TRUE;
    }
    if (auto why = refusal(app, window, message); !why.empty()) {
        refuse_now(why);
        return TRUE;
    }
    const auto command = message.find("cmd");
    const auto args = message.find("args");
    if (command == message.end() || !command->is_string() || args == message.end() ||
        !args->is_object()) {
        refuse_now("message refused: a command name and an object of arguments are needed");
        return TRUE;
    }
    const std::string name = command->get<std::string>();

    // Framework commands answer synchronously on the UI thread and must be listed in the grant
    // table; the application's handler never sees them.
    if (name.starts_with("plugin:")) {
        if (!app.context->grants.contains(name)) {
            refuse_now(fmt::format("{} not allowed: not in the grant table", name));
            return TRUE;
        }
        reply_with(reply, js, envelope(run_framework_command(app, window, name, *args)));
        return TRUE;
    }

    // Shared so the handler may keep the call and answer it later from another thread; when no
    // handler is set or it declines, the page gets the JSON string "Command … not found".
    auto invocation =
        std::make_shared<PageInvocation>(name, args->dump(), window.label, reply, js);
    if (!app.handler || !app.handler(invocation))
        invocation->reject(nlohmann::json(command_not_found(name)).dump());
    return TRUE;
}

void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
    auto& app = *static_cast<App::Impl*>(data);
    const WebWindow* window = app.find(webkit_uri_scheme_request_get_web_view(request));
    const std::string_view uri = webkit_uri_scheme_request_get_uri(request);
    auto fail = [&](std::string text) {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, text.c_str());
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
    };
    // Only bridged windows showing the program's own pages may load page files; any other request
    // ends with a not-found error.
    if (window == nullptr || !window->bridged || !uri.starts_with(page_origin))
        return fail("not one of the program's pages");
    const EmbeddedFile* file =
        find_page_file(app.context->page_files, webkit_uri_scheme_request_get_path(request));
    if (file == nullptr) return fail("no page file");
    auto content = decompress(*file);
    if (!content) return fail(content.error());
    GBytes* bytes = g_bytes_new(content->data(), content->size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    // A null-terminated copy, since both the response and the header call take C strings.
    const std::string type(content_type_for(file->key));
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(content->size()));
    webkit_uri_scheme_response_set_content_type(response, type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", type.c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

void on_window_destroyed(GtkWidget*, gpointer data) {
    auto& link = *static_cast<WindowLink*>(data);
    // The WebWindow stays in the list, marked closed with null widgets, so the lookups skip it.
    link.window->closed = true;
    link.window->window = nullptr;
    link.window->view = nullptr;
    // Destroying the last open window ends run's loop.
    if (link.app->open_windows().empty() && link.app->loop != nullptr)
        g_main_loop_quit(link.app->loop);
}

void set_default_icon(const Icon& icon) {
    // Needs exactly width × height × 4 bytes of RGBA, 4096 for 32×32; any other size, or an empty
    // icon, leaves the default unset.
    if (icon.rgba.size() != static_cast<std::size_t>(icon.width) * icon.height * 4 ||
        icon.rgba.empty())
        return;
    GBytes* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, icon.width,
                                                  icon.height, icon.width * 4);
    gtk_window_set_default_icon(pixbuf);
    g_object_unref(pixbuf);
    g_bytes_unref(bytes);
}

}  // namespace

std::string command_not_found(std::string_view name) {
    return fmt::format("Command {} not found", name);
}

WebWindow* App::Impl::find(std::string_view label) const {
    for (const auto& window : windows)
        if (!window->closed && window->label == label) return window.get();
    return nullptr;
}

WebWindow* App::Impl::find(WebKitWebView* view) const {
    for (const auto& window : windows)
        if (!window->closed && window->view == view) return window.get();
    return nullptr;
}

std::vector<WebWindow*> App::Impl::open_windows() const {
    std::vector<WebWindow*> out;
    for (const auto& window : windows)
        if (!window->closed) out.push_back(window.get());
    return out;
}

void App::Impl::add_window(std::unique_ptr<WebWindow> window, bool visible) {
    WebWindow* raw = window.get();
    windows.push_back(std::move(window));
    g_signal_connect_data(raw->window, "destroy", G_CALLBACK(on_window_destroyed),
                          new WindowLink{this, raw}, free_link, GConnectFlags(0));
    // Only bridged windows get the message handler, registered under the "vitrail" detail of the
    // reply signal.
    if (raw->bridged)
        g_signal_connect_data(webkit_web_view_get_user_content_manager(raw->view),
                              "script-message-with-reply-received::vitrail",
                              G_CALLBACK(on_page_message), new WindowLink{this, raw}, free_link,
                              GConnectFlags(0));
    // The view is shown in every case and the window only when asked, so a hidden window still
    // loads its page.
    gtk_widget_show_all(GTK_WIDGET(raw->view));
    if (visible) gtk_widget_show(GTK_WIDGET(raw->window));
}

void App::Impl::deliver(std::string_view event, const nlohmann::json& payload,
                        std::string_view only_label) {
    for (WebWindow* window : open_windows()) {
        if (!window->bridged || (!only_label.empty() && window->label != only_label)) continue;
        nlohmann::json ids = nlohmann::json::array();
        for (const auto& [id, name] : window->listeners)
            if (name == event) ids.push_back(id);
        if (ids.empty()) continue;
        // The event name, the ids of this window's listeners for it and the payload, all as JSON,
        // go to the page's delivery function; a window with no such listener gets nothing.
        const std::string script =
            fmt::format("window.__VITRAIL__.__deliver({},{},{});", nlohmann::json(event).dump(),
                        ids.dump(), payload.dump());
        webkit_web_view_evaluate_javascript(window->view, script.c_str(),
                                            static_cast<gssize>(script.size()), nullptr, nullptr,
                                            nullptr, nullptr, nullptr);
    }
}

// Impl is shared so queued closures can hold a weak reference and find out whether the App still
// exists.
App::App() : impl_(std::make_shared<Impl>()) {}

App::~App() = default;

void App::on_command(CommandHandler handler) { impl_->handler = std::move(handler); }

// The context must outlive the run, which keeps a pointer to it; every page is checked as embedded
// before the display is touched.
Status App::run(const Context& context) {
    if (context.windows.empty()) return std::unexpected("no window to open");
    for (const auto& window : context.windows)
        if (find_page_file(context.page_files, window.page) == nullptr)
            return std::unexpected(fmt::format("page {} is not embedded", window.page));
    if (!gtk_init_check(nullptr, nullptr)) return std::unexpected("cannot open the display");
    auto token = random_token();
    if (!token) return std::unexpected(token.error());

    Impl& app = *impl_;
    app.context = &context;
    app.token = *token;
    set_default_icon(context.default_icon);
    app.web_context = webkit_web_context_new();
    // Test seam: a WebDriver session gets the view of the window whose page has the bridge.
    automation::allow(app.web_context, [&app] {
        const WebWindow* main = app.find(app.context->granted_window);
        return main != nullptr ? main->view : nullptr;
    });
    webkit_web_context_register_uri_scheme(app.web_context, scheme, on_scheme_request, &app,
                                           nullptr);
    app.loop = g_main_loop_new(nullptr, FALSE);
    for (const auto& config : context.windows) {
        const std::string uri = std::string(page_origin) + config.page;
        app.add_window(create_page_window(app.web_context, config, uri,
                                          bridge_script(app.token, config.label)),
                       config.visible);
    }
    g_main_loop_run(app.loop);

    g_main_loop_unref(app.loop);
    app.loop = nullptr;
    g_object_unref(app.web_context);
    app.web_context = nullptr;
    // Cleared last, so closures queued by emit after run deliver nothing.
    app.context = nullptr;
    return {};
}

Status App::emit(std::string_view event, std::string_view payload_json) {
    // The payload is checked here, so a bad one fails at the caller rather than on the UI thread.
    nlohmann::json payload = nlohmann::json::parse(payload_json, nullptr, false);
    if (payload.is_discarded()) return std::unexpected("event payload is not JSON");
    // The closure holds only a weak reference and checks the context, so it does nothing once the
    // App is gone or run has ended.
    run_on_ui([weak = std::weak_ptr<Impl>(impl_), name = std::string(event),
               payload = std::move(payload)] {
        if (auto app = weak.lock(); app && app->context) app->deliver(name, payload);
    });
    return {};
}

void App::run_on_ui(std::function<void()> closure) {
    // The destroy function deletes the heap closure after it has run, or when the source is
    // removed before it runs.
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(closure)),
        [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

Status App::open_external_window(const ExternalWindowSpec& spec, NavigationHook hook) {
    Impl& app = *impl_;
    // Works only while run is in its loop, since the web context exists only then.
    if (app.web_context == nullptr) return std::unexpected("the application is not running");
    if (app.find(spec.label) != nullptr)
        return std::unexpected(fmt::format("a window labelled {} is already open", spec.label));
    app.add_window(create_external_window(app.web_context, spec, std::move(hook)), true);
    return {};
}

void App::close_window(std::string_view label) {
    if (WebWindow* window = impl_->find(label)) close_soon(*window);
}

}  // namespace vitrail
