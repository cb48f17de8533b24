// The page-script bridge on the WebKit side: injects the page script, takes
// each call from the web view's script-message channel, runs the access check
// and the family's handler, and answers on that call's own reply.

#include <jsc/jsc.h>

#include <array>
#include <cstring>
#include <memory>

#include "internal.h"
#include "platform/app.h"
#include "platform/asset_origin.h"
#include "platform/bridge.h"
#include "platform/commands.h"
#include "platform/events.h"

namespace platform {
namespace {

// Lives in the application's internals; the web views it serves outlive the
// App in some orders of teardown, and their handlers check this first.
struct BridgeLife {
  std::shared_ptr<int> token = std::make_shared<int>(0);
};

// What the bridge keeps per web view.
struct BridgeView {
  App* app;
  std::weak_ptr<int> life;
  WebKitWebView* webview;  // not owned; compared, never used once it is gone
  // The address of the document now shown, as of its commit. Calls are
  // judged by it when the calling document's origin agrees: a provisional
  // address belongs to a page that doesn't run yet, and a document shown for
  // a failed load has the address it failed on but no origin of its own.
  std::string committed_uri;
  // The web view's label once known (it outlives the App's window entry).
  std::string label;

  bool app_alive() const { return !life.expired(); }
};

Window* window_holding(App& app, WebKitWebView* webview) {
  for (Window* window : app.windows()) {
    if (window->webview() == webview) return window;
  }
  return nullptr;
}

constexpr std::array<std::string_view, 1> kCustomSchemes{kAssetScheme};

Result<nlohmann::json> run_family_command(App& app, PluginCall& call, const nlohmann::json& args,
                                          Caller caller) {
  auto family = find_family(command_families(), call.family);
  if (!family) return forward_error(family);
  Invocation invocation{app, call.family, call.command, args, std::move(call.grants),
                        std::move(caller)};
  try {
    return (*family)->handle(invocation);
  } catch (const nlohmann::json::exception& e) {
    // A handler that read an argument of the wrong shape: the page's fault.
    return fail("invalid arguments for " + call.command + ": " + e.what());
  }
}

// Owns the UTF-8 bytes of a JavaScript text.
struct GBytesUnref {
  void operator()(GBytes* bytes) const { g_bytes_unref(bytes); }
};
using BytesPtr = std::unique_ptr<GBytes, GBytesUnref>;

// The message's parts, in the order they are read and judged.
enum class Part : guint { kKey, kDocument, kOrigin, kCommand, kArguments };

// A command key's JSON text, or an origin, longer than this is refused unread.
constexpr std::size_t kMaxCommandTextLength = 4096;

Unexpected<Error> not_a_call() {
  return fail("invalid bridge message: expected [key, document, origin, command, arguments] texts");
}

// The part of `message`, a JavaScript string, if it is one; otherwise an
// undefined value.
GPtr<JSCValue> part_of(JSCValue* message, Part part) {
  return adopt(jsc_value_object_get_property_at_index(message, static_cast<guint>(part)));
}

// The number of UTF-16 code units of the text `text`: known without
// converting it, so that no oversized text is ever copied.
double text_length(JSCValue* text) {
  auto length = adopt(jsc_value_object_get_property(text, "length"));
  return jsc_value_to_double(length.get());
}

// The text of `part` in UTF-8; refused, unread, when it is longer than
// `max_length` code units.
Result<std::string> part_text(JSCValue* message, Part part, std::size_t max_length,
                              Unexpected<Error> (*too_long)()) {
  auto value = part_of(message, part);
  if (!jsc_value_is_string(value.get())) return not_a_call();
  if (text_length(value.get()) > static_cast<double>(max_length)) return too_long();
  BytesPtr bytes(jsc_value_to_string_as_bytes(value.get()));
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
  return std::string(data ? data : "", size);
}

Unexpected<Error> wrong_key() { return fail("invalid bridge message: missing or wrong page key"); }
Unexpected<Error> bad_document() {
  return fail("invalid bridge message: missing or malformed document id");
}
Unexpected<Error> long_command() {
  return fail("invalid bridge message: command key longer than " +
              std::to_string(kMaxCommandTextLength) + " characters");
}
Unexpected<Error> long_origin() {
  return fail("invalid bridge message: origin longer than " +
              std::to_string(kMaxCommandTextLength) + " characters");
}
Unexpected<Error> large_arguments() {
  return fail("invalid bridge message: larger than " + std::to_string(kMaxBridgeMessageBytes) +
              " bytes");
}

// Reads and checks what a call says before its arguments.
Result<CallHeader> read_header(JSCValue* message, std::string_view page_key) {
  if (!jsc_value_is_array(message)) return not_a_call();
  auto key = part_text(message, Part::kKey, page_key.size(), wrong_key);
  if (!key) return forward_error(key);
  auto document =
      part_text(message, Part::kDocument, kDocumentIdLength, bad_document);
  if (!document) return forward_error(document);
  auto command = part_text(message, Part::kCommand, kMaxCommandTextLength, long_command);
  if (!command) return forward_error(command);
  return decode_call_header(*key, *document, *command, page_key);
}

// Reads the arguments of a granted call.
Result<nlohmann::json> read_arguments(JSCValue* message) {
  auto text = part_text(message, Part::kArguments, kMaxBridgeMessageBytes, large_arguments);
  if (!text) return forward_error(text);
  return decode_call_arguments(std::move(*text));
}

// The access check comes first: a refused call's arguments are never read.
Result<nlohmann::json> dispatch(App& app, const CallHeader& header, Caller caller,
                                JSCValue* message) {
  const PageOrigin origin =
      classify_origin(caller.url, app.context().config.build_settings.frontend_location,
                      kCustomSchemes);
  caller.own_origin = origin.own;
  AccessDecision decision =
      check_access(app.context(), origin, caller.window_label, caller.webview_label, header.cmd);
  if (auto* refused = std::get_if<Refused>(&decision)) return fail(refused->text);
  // The platform registers no application commands of its own.
  if (auto* own = std::get_if<AppCommand>(&decision)) return Unexpected(command_not_found(own->name));
  auto args = read_arguments(message);
  if (!args) return forward_error(args);
  if (std::holds_alternative<ChannelFetch>(decision)) {
    return fetch_channel_data(app, caller.webview_label, *args);
  }
  return run_family_command(app, std::get<PluginCall>(decision), *args, std::move(caller));
}

void answer(WebKitScriptMessageReply* reply, JSCContext* context, const Result<nlohmann::json>& result) {
  if (!result) {
    webkit_script_message_reply_return_error_message(reply,
                                                     page_error_text(result.error().text).c_str());
    return;
  }
  // The page script unwraps each answer. Bytes travel as base64 text that it
  // turns into a Uint8Array (as JSON numbers, megabytes of pixels held the
  // main loop for tens of seconds); a JSON answer travels inside an array.
  JSCValue* raw = nullptr;
  if (result->is_binary()) {
    const auto& bytes = result->get_binary();
    gchar* base64 = g_base64_encode(bytes.data(), bytes.size());
    // Given its length, the engine reads the text several times faster.
    const BytesPtr text(g_bytes_new_take(base64, std::strlen(base64)));
    raw = jsc_value_new_string_from_bytes(context, text.get());
  } else {
    raw = jsc_value_new_from_json(context, ("[" + json_text(*result) + "]").c_str());
  }
  if (!raw) {
    jsc_context_clear_exception(context);
    webkit_script_message_reply_return_error_message(reply, "the answer could not be sent to the page");
    return;
  }
  auto value = adopt(raw);
  webkit_script_message_reply_return_value(reply, value.get());
}

Result<nlohmann::json> handle_message(BridgeView& view, JSCValue* message) {
  auto header = read_header(message, view.app->page_key());
  if (!header) return forward_error(header);
  auto origin = part_text(message, Part::kOrigin, kMaxCommandTextLength, long_origin);
  if (!origin) return forward_error(origin);
  Window* window = window_holding(*view.app, view.webview);
  if (!window) return fail("the calling web view belongs to no window");
  Caller caller{window, window->label(), window->webview_label(),
                judged_address(view.committed_uri, *origin), false, header->document};
  return dispatch(*view.app, *header, std::move(caller), message);
}

// Connects `callback` with its own reference to `view` as user data.
void connect_shared(gpointer instance, const char* signal, GCallback callback,
                    const std::shared_ptr<BridgeView>& view) {
  g_signal_connect_data(instance, signal, callback, new std::shared_ptr<BridgeView>(view),
                        [](gpointer p, GClosure*) { delete static_cast<std::shared_ptr<BridgeView>*>(p); },
                        GConnectFlags{});
}

BridgeView& view_of(gpointer data) { return **static_cast<std::shared_ptr<BridgeView>*>(data); }

gboolean on_script_message(WebKitUserContentManager*, JSCValue* value,
                           WebKitScriptMessageReply* reply, gpointer data) {
  BridgeView& view = view_of(data);
  fatal_boundary([&] {
    if (!view.app_alive()) {
      webkit_script_message_reply_return_error_message(reply, "the application has ended");
      return;
    }
    assert_main_thread("the page-script bridge");
    answer(reply, jsc_value_get_context(value), handle_message(view, value));
  });
  return TRUE;
}

// The page shown so far has gone: whatever it registered goes with it.
void page_gone(BridgeView& view) {
  if (!view.app_alive() || view.label.empty()) return;
  forget_page(*view.app, view.label);
}

void on_load_changed(WebKitWebView* webview, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_COMMITTED) return;
  BridgeView& view = view_of(data);
  fatal_boundary([&] {
    if (!view.app_alive()) return;
    if (view.label.empty()) {
      if (Window* window = window_holding(*view.app, webview)) view.label = window->webview_label();
    }
    page_gone(view);
    const char* uri = webkit_web_view_get_uri(webview);
    view.committed_uri = uri ? uri : "";
  });
}

void on_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
  BridgeView& view = view_of(data);
  fatal_boundary([&] {
    page_gone(view);
    view.committed_uri.clear();
  });
}

void on_webview_destroyed(GtkWidget*, gpointer data) {
  fatal_boundary([&] { page_gone(view_of(data)); });
}

void add_document_start_script(WebKitUserContentManager* manager, const std::string& source) {
  // A boxed, reference-counted type rather than a GObject.
  WebKitUserScript* script = webkit_user_script_new(
      source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
}

}  // namespace

void attach_bridge(App& app, WebKitWebView* webview, WebKitUserContentManager* manager) {
  assert_main_thread("attach_bridge");
  // Shared by every connection below, each holding a reference that goes
  // when its object does, so no order of teardown leaves one dangling.
  auto view = std::make_shared<BridgeView>(
      BridgeView{&app, internal_state<BridgeLife>(app).token, webview, "", ""});

  add_document_start_script(manager, bridge_page_script(app.page_key()));
  if (const auto& extra = app.context().extra_page_scripts) {
    for (std::string_view source : *extra) add_document_start_script(manager, std::string(source));
  }

  const std::string signal = "script-message-with-reply-received::" + std::string(kBridgeHandlerName);
  connect_shared(manager, signal.c_str(), G_CALLBACK(on_script_message), view);
  webkit_user_content_manager_register_script_message_handler_with_reply(
      manager, std::string(kBridgeHandlerName).c_str(), nullptr);

  connect_shared(webview, "load-changed", G_CALLBACK(on_load_changed), view);
  connect_shared(webview, "web-process-terminated", G_CALLBACK(on_process_terminated), view);
  connect_shared(webview, "destroy", G_CALLBACK(on_webview_destroyed), view);
}

void run_page_script(WebKitWebView* webview, const std::string& script) {
  assert_main_thread("run_page_script");
  webkit_web_view_evaluate_javascript(webview, script.c_str(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

void forget_page(App& app, std::string_view webview_label) {
  internal_state<EventHub>(app).drop_page(webview_label);
  forget_channels(app, webview_label);
}

}  // namespace platform
