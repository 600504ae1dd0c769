// varlo-webview-helper: shows the editor page in WebKitGTK inside a GtkPlug that the
// plug-in embeds over XEmbed. It talks to the plug-in over one socket (fd given as
// --bridge-fd=N) using the frames of webview/PipeProtocol.h, and quits as soon as
// the plug-in side closes it.

#include "webview/PipeProtocol.h"

#include <gtk/gtk.h>
#include <gtk/gtkx.h>
#include <glib-unix.h>
#include <webkit2/webkit2.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <map>
#include <optional>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>
#include <fcntl.h>
#include <poll.h>

namespace
{
namespace Pipe = VarloWeb::Pipe;

// Every request the page makes is answered by the plug-in under this scheme;
// nothing else is ever fetched, framed, connected to or navigated to.
constexpr const char* contentSecurityPolicy =
    "default-src juce:; script-src juce: 'unsafe-inline' 'unsafe-eval'; style-src juce: 'unsafe-inline'; "
    "img-src juce: data: blob:; font-src juce: data:; media-src juce: data: blob:; connect-src juce:; "
    "frame-src juce:; child-src juce:; worker-src juce:; manifest-src juce:; form-action juce:; base-uri juce:";

// The scheme of the resource root ("juce"), registered with WebKit as ours.
const std::string resourceScheme = [] { const std::string root = Pipe::resourceRoot; return root.substr (0, root.find (':')); }();

bool isServedByThePlugin (const char* uri)
{
    return uri != nullptr && std::string (uri).rfind (resourceScheme + ":", 0) == 0;
}

// Keys the page cancels (Space on a control) or leaves to the default (no text
// field, no control focused) belong to the host, as they do with a native editor.
// This runs in a script world of its own, out of the page's reach, so the page
// cannot forge keys for the host; only real (trusted) key events are passed on.
constexpr const char* keyWorld = "varlo-keys";
constexpr const char* keyHandlerName = "varloKeys";
constexpr const char* keyScript = R"JS(
(function () {
  var textTypes = /^(|text|search|email|password|url|tel|number|date|datetime-local|month|week|time)$/;
  function isTextEntry(el) {
    if (!el || el.nodeType !== 1) return false;
    if (el.isContentEditable) return true;
    var tag = el.tagName;
    if (tag === 'TEXTAREA') return true;
    return tag === 'INPUT' && textTypes.test((el.getAttribute('type') || '').toLowerCase());
  }
  function isControl(el) {
    return !!el && el.nodeType === 1 && /^(INPUT|SELECT|TEXTAREA|BUTTON)$/.test(el.tagName);
  }
  var passedDown = new Set(); // keys whose press went to the host: their release follows
  function pass(e, press) {
    window.webkit.messageHandlers.varloKeys.postMessage(JSON.stringify(
      [press ? 1 : 0, e.key, !!e.shiftKey, !!e.ctrlKey, !!e.altKey, !!e.metaKey]));
  }
  window.addEventListener('keydown', function (e) {
    if (!e.isTrusted) return;
    var target = e.composedPath ? e.composedPath()[0] : e.target;
    if (isTextEntry(target)) return;
    // Decided once the page's own listeners have run.
    setTimeout(function () {
      if (!e.defaultPrevented && isControl(target)) return;
      passedDown.add(e.code);
      pass(e, true);
    }, 0);
  }, true);
  window.addEventListener('keyup', function (e) {
    if (!e.isTrusted) return;
    setTimeout(function () {
      if (passedDown.delete(e.code)) pass(e, false);
    }, 0);
  }, true);
})();
)JS";

enum class WarmUpStage
{
    page,
    blank
};

struct Helper
{
    int fd = -1;
    int stallTimeoutMs = 10000;
    Pipe::Decoder decoder;
    GtkWidget* plug = nullptr;
    WebKitWebView* view = nullptr;
    WebKitUserContentManager* content = nullptr;
    std::uint32_t nextRequestId = 1;
    std::map<std::uint32_t, WebKitURISchemeRequest*> resourceRequests;
    std::map<std::uint32_t, WebKitPolicyDecision*> navigationRequests;
    bool initialised = false;
    bool warmingUp = false;
    std::string warmUpUri; // loaded, scripts off, before the blank document
    std::optional<Pipe::PixelSize> warmUpSize;
    GtkWidget* warmUpWindow = nullptr; // holds the view, off the screen, while it warms up at warmUpSize
    WarmUpStage warmUpStage = WarmUpStage::blank;
    std::string deferredUri; // a navigation asked for while warming up
    std::optional<std::pair<std::string, bool>> decidedNavigation; // the plug-in's own, decided as it asked
};

Helper helper;

void quit()
{
    // The web and network processes watch their connection to us and go with us;
    // skipping the orderly teardown keeps closing the editor instant.
    _exit (0);
}

// Blocks until the frame is written. A frame too large for the channel is
// dropped (the plug-in would skip it anyway). A plug-in side that takes nothing
// for stallTimeoutMs is taken for dead: the helper quits rather than hang.
void send (const Pipe::Frame& frame)
{
    if (! Pipe::fitsInFrame (frame))
        return;

    const auto bytes = Pipe::encode (frame);
    std::size_t done = 0;
    int stalledMs = 0;

    while (done < bytes.size())
    {
        const auto n = ::send (helper.fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);

        if (n < 0 && errno == EINTR)
            continue;

        if (n < 0 && errno == EAGAIN)
        {
            if (stalledMs >= helper.stallTimeoutMs)
                quit();

            constexpr int sliceMs = 100;
            pollfd writable { helper.fd, POLLOUT, 0 };

            if (::poll (&writable, 1, sliceMs) == 0)
                stalledMs += sliceMs;
            else if ((writable.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0)
                quit();

            continue;
        }

        if (n <= 0)
            quit();

        done += static_cast<std::size_t> (n);
        stalledMs = 0;
    }
}

//==============================================================================
// WebKit objects held (referenced) while the plug-in decides; its answer names the id.
template <typename Object>
std::uint32_t holdForAnswer (std::map<std::uint32_t, Object*>& pending, Object* object)
{
    const auto id = helper.nextRequestId++;
    pending[id] = static_cast<Object*> (g_object_ref (object));
    return id;
}

// The object held under `id`, no longer held (its reference passes to the caller),
// or nullptr for an id never given or already answered.
template <typename Object>
Object* takeAnswered (std::map<std::uint32_t, Object*>& pending, std::uint32_t id)
{
    auto node = pending.extract (id);
    return node.empty() ? nullptr : node.mapped();
}

void onSchemeRequest (WebKitURISchemeRequest* request, gpointer)
{
    const std::string uri = webkit_uri_scheme_request_get_uri (request);

    // Only the registered root is ever served.
    if (uri.rfind (Pipe::resourceRoot, 0) != 0)
    {
        GError* error = g_error_new_literal (G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not served");
        webkit_uri_scheme_request_finish_error (request, error);
        g_error_free (error);
        return;
    }

    const auto id = holdForAnswer (helper.resourceRequests, request);
    send ({ Pipe::Kind::resourceRequest, id, { uri } });
}

void answerResource (const Pipe::Frame& frame)
{
    auto* request = takeAnswered (helper.resourceRequests, frame.id);

    if (request == nullptr)
        return;

    const int status = std::atoi (frame.field (0).c_str());
    const auto& body = frame.field (2);
    GBytes* bytes = g_bytes_new (body.data(), body.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes (bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new (stream, static_cast<gint64> (body.size()));
    webkit_uri_scheme_response_set_status (response, static_cast<guint> (status), nullptr);

    if (! frame.field (1).empty())
        webkit_uri_scheme_response_set_content_type (response, frame.field (1).c_str());

    webkit_uri_scheme_request_finish_with_response (request, response);
    g_object_unref (response);
    g_object_unref (stream);
    g_bytes_unref (bytes);
    g_object_unref (request);
}

//==============================================================================
gboolean onDecidePolicy (WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer)
{
    // The helper's own first document; no page has been loaded yet.
    if (helper.warmingUp)
        return FALSE;

    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE)
        return FALSE;

    auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION (decision);
    auto* action = webkit_navigation_policy_decision_get_navigation_action (navigation);
    const char* uri = webkit_uri_request_get_uri (webkit_navigation_action_get_request (action));

    // Nothing outside the plug-in's own scheme is ever loaded, in any frame.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && ! isServedByThePlugin (uri))
    {
        webkit_policy_decision_ignore (decision);
        return TRUE;
    }

    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    {
        webkit_policy_decision_ignore (decision);
        send ({ Pipe::Kind::newWindowRequest, 0, { uri != nullptr ? uri : "" } });
        return TRUE;
    }

    // A navigation the plug-in asked for, decided as it asked: no need to wait
    // for its message thread (a host's idle call away in some hosts) again.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && helper.decidedNavigation.has_value()
        && uri != nullptr && helper.decidedNavigation->first == uri)
    {
        const bool allow = helper.decidedNavigation->second;
        helper.decidedNavigation.reset();

        if (allow)
            webkit_policy_decision_use (decision);
        else
            webkit_policy_decision_ignore (decision);

        return TRUE;
    }

    // The plug-in answers later; WebKit waits for the decision meanwhile.
    const auto id = holdForAnswer (helper.navigationRequests, decision);
    send ({ Pipe::Kind::navigationRequest, id, { uri != nullptr ? uri : "" } });
    return TRUE;
}

void answerNavigation (const Pipe::Frame& frame)
{
    auto* decision = takeAnswered (helper.navigationRequests, frame.id);

    if (decision == nullptr)
        return;

    if (frame.field (0) == "1")
        webkit_policy_decision_use (decision);
    else
        webkit_policy_decision_ignore (decision);

    g_object_unref (decision);
}

// A browser's own menu (back, reload, ...) has no place in a plug-in window; text
// fields keep theirs for copy and paste.
gboolean onContextMenu (WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult* hit, gpointer)
{
    return webkit_hit_test_result_context_is_editable (hit) ? FALSE : TRUE;
}

void loadUri (const std::string& uri)
{
    if (helper.warmingUp)
        helper.deferredUri = uri;
    else
        webkit_web_view_load_uri (helper.view, uri.c_str());
}

void endWarmUp()
{
    helper.warmingUp = false;

    if (! helper.deferredUri.empty())
        loadUri (std::exchange (helper.deferredUri, {}));
}

void loadBlank()
{
    char html[160];
    std::snprintf (html, sizeof (html), "<!doctype html><html style=\"background:#%06x\"><body></body></html>",
                   static_cast<unsigned> (Pipe::blankRgb));
    webkit_web_view_load_html (helper.view, html, "about:blank");
}

// The view leaves the window it warmed up in for the plug, as it starts on the
// blank document: the plug stays as ever until the plug-in embeds it.
void moveViewIntoPlug()
{
    if (helper.warmUpWindow == nullptr)
        return;

    auto* view = GTK_WIDGET (helper.view);
    g_object_ref (view);
    gtk_container_remove (GTK_CONTAINER (helper.warmUpWindow), view);
    gtk_container_add (GTK_CONTAINER (helper.plug), view);
    g_object_unref (view);
    gtk_widget_show (view);
    gtk_widget_grab_focus (view);
    gtk_widget_destroy (std::exchange (helper.warmUpWindow, nullptr));

    // The page the plug-in asks for next may be laid out once at the plug's own
    // size, before its embedding has sized it: the size the editor opens at,
    // not GTK's first size for a window (200 x 200), which shows the page small.
    gtk_window_resize (GTK_WINDOW (helper.plug), helper.warmUpSize->width, helper.warmUpSize->height);
}

void leaveWarmUpPage()
{
    moveViewIntoPlug();
    webkit_settings_set_enable_javascript_markup (webkit_web_view_get_settings (helper.view), TRUE);
    helper.warmUpStage = WarmUpStage::blank;

    // Taken meanwhile: its page is wanted at once.
    if (helper.deferredUri.empty())
        loadBlank();
    else
        endWarmUp();
}

// WebKit starts its web process with the first load, not with the view. A blank
// document in the plug-in's background colour, loaded as the helper starts, has
// that process up (and the view painted) by the time the plug-in's page is asked
// for. Before it, given one, the plug-in's page itself, its scripts off: parsing
// it, resolving its style and loading its fonts the first time in a process is
// much of what opening an editor costs. Left on the blank document, the helper
// shows nothing of a page that is not the plug-in's live one. These loads are
// the helper's own: nothing of them is reported.
void warmUp()
{
    helper.warmingUp = true;

    if (isServedByThePlugin (helper.warmUpUri.c_str()))
    {
        helper.warmUpStage = WarmUpStage::page;
        webkit_settings_set_enable_javascript_markup (webkit_web_view_get_settings (helper.view), FALSE);
        webkit_web_view_load_uri (helper.view, helper.warmUpUri.c_str());
        return;
    }

    helper.warmUpStage = WarmUpStage::blank;
    loadBlank();
}

// A page's first paint in a web process costs twice what later ones do (its
// glyphs, shadows and gradients are drawn the first time): painted once here,
// into a snapshot nobody sees, the page's own first paint is that much sooner.
void paintWarmUpPage()
{
    if (! helper.warmUpSize.has_value() || ! helper.deferredUri.empty())
    {
        leaveWarmUpPage();
        return;
    }

    webkit_web_view_get_snapshot (
        helper.view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
        +[] (GObject* source, GAsyncResult* result, gpointer) {
            if (auto* surface = webkit_web_view_get_snapshot_finish (WEBKIT_WEB_VIEW (source), result, nullptr))
                cairo_surface_destroy (surface);

            leaveWarmUpPage();
        },
        nullptr);
}

// A hidden page is neither styled nor laid out until something asks: asked
// once, its fonts load and its style is resolved, as the page's own start will
// need them. Then, painted once, the blank document.
void warmUpLoaded()
{
    if (helper.warmUpStage == WarmUpStage::blank)
    {
        endWarmUp();
        return;
    }

    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    webkit_web_view_run_javascript (
        helper.view, "document.body ? document.body.offsetWidth : 0", nullptr,
        +[] (GObject* source, GAsyncResult* result, gpointer) {
            if (auto* done = webkit_web_view_run_javascript_finish (WEBKIT_WEB_VIEW (source), result, nullptr))
                webkit_javascript_result_unref (done);

            paintWarmUpPage();
        },
        nullptr);
    G_GNUC_END_IGNORE_DEPRECATIONS
}

void onLoadChanged (WebKitWebView* view, WebKitLoadEvent event, gpointer)
{
    if (helper.warmingUp)
    {
        if (event == WEBKIT_LOAD_FINISHED)
            warmUpLoaded();

        return;
    }

    // The previous document is gone from here on.
    if (event == WEBKIT_LOAD_COMMITTED)
        send ({ Pipe::Kind::pageUnloaded, 0, {} });

    if (event == WEBKIT_LOAD_FINISHED)
    {
        const char* uri = webkit_web_view_get_uri (view);
        send ({ Pipe::Kind::loadFinished, 0, { uri != nullptr ? uri : "" } });
    }
}

void onScriptMessage (WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer)
{
    JSCValue* value = webkit_javascript_result_get_js_value (result);

    if (! jsc_value_is_string (value))
        return;

    char* text = jsc_value_to_string (value);
    send ({ Pipe::Kind::scriptMessage, 0, { text != nullptr ? text : "" } });
    g_free (text);
}

// The X keysym for a KeyboardEvent.key, or 0 when it has none.
guint keysymForKey (const std::string& key)
{
    static const std::map<std::string, std::string> renamed {
        { "Enter", "Return" },
        { "Backspace", "BackSpace" },
        { "PageUp", "Page_Up" },
        { "PageDown", "Page_Down" },
        { "ArrowLeft", "Left" },
        { "ArrowRight", "Right" },
        { "ArrowUp", "Up" },
        { "ArrowDown", "Down" },
        { "Shift", "Shift_L" },
        { "Control", "Control_L" },
        { "Alt", "Alt_L" },
        { "Meta", "Super_L" },
        { "CapsLock", "Caps_Lock" },
        { "ContextMenu", "Menu" },
    };

    const auto length = g_utf8_strlen (key.c_str(), -1);

    if (length == 1)
        return gdk_unicode_to_keyval (g_utf8_get_char (key.c_str()));

    const auto found = renamed.find (key);
    const auto keyval = gdk_keyval_from_name ((found != renamed.end() ? found->second : key).c_str());
    return keyval == GDK_KEY_VoidSymbol ? 0 : keyval;
}

void onKeyMessage (WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer)
{
    JSCValue* value = webkit_javascript_result_get_js_value (result);

    if (! jsc_value_is_string (value))
        return;

    char* text = jsc_value_to_string (value);
    JSCValue* parsed = jsc_value_new_from_json (jsc_value_get_context (value), text);
    g_free (text);

    if (parsed == nullptr || ! jsc_value_is_array (parsed))
    {
        g_clear_object (&parsed);
        return;
    }

    const auto flag = [parsed] (guint index) {
        JSCValue* item = jsc_value_object_get_property_at_index (parsed, index);
        const bool on = jsc_value_to_boolean (item);
        g_object_unref (item);
        return on;
    };

    JSCValue* keyValue = jsc_value_object_get_property_at_index (parsed, 1);
    char* key = jsc_value_to_string (keyValue);
    const auto keysym = keysymForKey (key != nullptr ? key : "");
    g_free (key);
    g_object_unref (keyValue);

    // X modifier state bits: Shift, Control, Mod1 (Alt), Mod4 (Super).
    const unsigned state = (flag (2) ? 1u : 0u) | (flag (3) ? 4u : 0u) | (flag (4) ? 8u : 0u) | (flag (5) ? 64u : 0u);
    const bool press = flag (0);
    g_object_unref (parsed);

    if (keysym != 0)
        send ({ Pipe::Kind::hostKey, 0, { std::to_string (keysym), std::to_string (state), press ? "1" : "0" } });
}

//==============================================================================
// A click into the page takes the keyboard focus to the page, every time. The
// window manager answers the same click by focusing the host's window (it asks
// the host, WM_TAKE_FOCUS, stamped with the click's time), and the host hands
// the focus to a window of its own: without more, the keys typed after every
// other click would go to the host. Our claim is stamped later than the click,
// so the X server drops the host's claim for that click, whichever comes first.
void claimKeyboardFocus (guint32 clickTime)
{
    GdkWindow* window = gtk_widget_get_window (helper.plug);

    if (window == nullptr || ! gtk_widget_get_mapped (helper.plug))
        return;

    // The server's clock counts milliseconds: wait for it to pass the click's.
    guint32 now = gdk_x11_get_server_time (window);

    for (int tries = 0; now == clickTime && tries < 100; ++tries)
    {
        g_usleep (1000);
        now = gdk_x11_get_server_time (window);
    }

    GdkDisplay* display = gdk_window_get_display (window);
    gdk_x11_display_error_trap_push (display);
    XSetInputFocus (GDK_DISPLAY_XDISPLAY (display), GDK_WINDOW_XID (window), RevertToParent, now);
    gdk_x11_display_error_trap_pop_ignored (display);
}

gboolean onButtonPress (GtkWidget*, GdkEventButton* event, gpointer)
{
    if (event->type == GDK_BUTTON_PRESS)
        claimKeyboardFocus (event->time);

    return FALSE; // the page gets the click as before
}

//==============================================================================
void onScriptFinished (GObject* source, GAsyncResult* asyncResult, gpointer userData)
{
    const auto id = static_cast<std::uint32_t> (GPOINTER_TO_UINT (userData));
    GError* error = nullptr;

    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    WebKitJavascriptResult* result = webkit_web_view_run_javascript_finish (WEBKIT_WEB_VIEW (source), asyncResult, &error);
    G_GNUC_END_IGNORE_DEPRECATIONS

    if (result == nullptr)
    {
        send ({ Pipe::Kind::evaluateResult, id, { "0", error != nullptr ? error->message : "evaluation failed" } });

        if (error != nullptr)
            g_error_free (error);

        return;
    }

    JSCValue* value = webkit_javascript_result_get_js_value (result);
    std::string json;

    if (! jsc_value_is_undefined (value))
    {
        char* text = jsc_value_to_json (value, 0);

        if (text != nullptr)
        {
            json = text;
            g_free (text);
        }
    }

    webkit_javascript_result_unref (result);
    send ({ Pipe::Kind::evaluateResult, id, { "1", json } });
}

void evaluate (const Pipe::Frame& frame)
{
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    if (frame.id == 0)
        webkit_web_view_run_javascript (helper.view, frame.field (0).c_str(), nullptr, nullptr, nullptr);
    else
        webkit_web_view_run_javascript (helper.view, frame.field (0).c_str(), nullptr, onScriptFinished,
                                        GUINT_TO_POINTER (frame.id));
    G_GNUC_END_IGNORE_DEPRECATIONS
}

//==============================================================================
// The page is one document from memory, drawn with CSS and 2D canvases: it plays
// no media, uses no WebGL, WebAudio, WebRTC or camera, and is never gone back to.
// Leaving those off spares the web process their set-up work and keeps them out
// of the page's reach.
WebKitSettings* makeSettings()
{
    auto* settings = webkit_settings_new();
    webkit_settings_set_enable_media (settings, FALSE);
    webkit_settings_set_enable_mediasource (settings, FALSE);
    webkit_settings_set_enable_media_capabilities (settings, FALSE);
    webkit_settings_set_enable_encrypted_media (settings, FALSE);
    webkit_settings_set_enable_media_stream (settings, FALSE);
    webkit_settings_set_enable_webrtc (settings, FALSE);
    webkit_settings_set_enable_webaudio (settings, FALSE);
    webkit_settings_set_enable_webgl (settings, FALSE);
    webkit_settings_set_enable_page_cache (settings, FALSE);
    return settings;
}

// Until WebKit has drawn the page, GTK's theme paints the plug light grey and an
// empty web view paints white: an opening editor would flash both between the
// host's black and the page. Both are in the page's background colour instead.
void paintBlankUntilDrawn()
{
    const auto channel = [] (int shift) { return static_cast<double> ((Pipe::blankRgb >> shift) & 0xffu) / 255.0; };
    const GdkRGBA blank { channel (16), channel (8), channel (0), 1.0 };
    webkit_web_view_set_background_color (helper.view, &blank);

    char css[64];
    std::snprintf (css, sizeof (css), "window { background-color: #%06x; }", static_cast<unsigned> (Pipe::blankRgb));
    auto* provider = gtk_css_provider_new();
    gtk_css_provider_load_from_data (provider, css, -1, nullptr);
    gtk_style_context_add_provider (gtk_widget_get_style_context (helper.plug), GTK_STYLE_PROVIDER (provider),
                                    GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref (provider);
}

// Made as soon as the helper starts, before the plug-in's first frame, so that
// a helper started ahead of need (a spare) has GTK, WebKit and, once warmUp()
// has loaded its document, the web process up when an editor takes it.
void createView()
{
    auto* context = webkit_web_context_new_ephemeral();
    // Every resource comes from the plug-in's memory. Kept in WebKit's memory
    // cache, the page and fonts the warm-up loaded serve the page's own load,
    // and a font the page both preloads and uses is asked for once, not twice.
    webkit_web_context_set_cache_model (context, WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER);
    webkit_web_context_register_uri_scheme (context, resourceScheme.c_str(), onSchemeRequest, nullptr, nullptr);

    auto* security = webkit_web_context_get_security_manager (context);
    webkit_security_manager_register_uri_scheme_as_secure (security, resourceScheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled (security, resourceScheme.c_str());

    helper.content = webkit_user_content_manager_new();
    auto* content = helper.content;

    g_signal_connect (content, (std::string ("script-message-received::") + Pipe::messageHandlerName).c_str(),
                      G_CALLBACK (onScriptMessage), nullptr);
    webkit_user_content_manager_register_script_message_handler (content, Pipe::messageHandlerName);

    auto* keys = webkit_user_script_new_for_world (keyScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, keyWorld, nullptr, nullptr);
    webkit_user_content_manager_add_script (content, keys);
    webkit_user_script_unref (keys);
    g_signal_connect (content, (std::string ("script-message-received::") + keyHandlerName).c_str(),
                      G_CALLBACK (onKeyMessage), nullptr);
    webkit_user_content_manager_register_script_message_handler_in_world (content, keyHandlerName, keyWorld);

    auto* settings = makeSettings();
    helper.view = WEBKIT_WEB_VIEW (g_object_new (WEBKIT_TYPE_WEB_VIEW,
                                                 "web-context", context,
                                                 "settings", settings,
                                                 "user-content-manager", content,
                                                 "default-content-security-policy", contentSecurityPolicy,
                                                 nullptr));
    g_object_unref (settings);
    g_object_unref (context);

    g_signal_connect (helper.view, "decide-policy", G_CALLBACK (onDecidePolicy), nullptr);
    g_signal_connect (helper.view, "load-changed", G_CALLBACK (onLoadChanged), nullptr);
    g_signal_connect (helper.view, "context-menu", G_CALLBACK (onContextMenu), nullptr);
    g_signal_connect (helper.view, "button-press-event", G_CALLBACK (onButtonPress), nullptr);
    // A page whose web process has crashed (or was killed for its memory) stays
    // blank. The helper goes with it, and the plug-in starts a new one that
    // shows the page again, as for a helper that died.
    g_signal_connect (helper.view, "web-process-terminated",
                      G_CALLBACK (+[] (WebKitWebView*, WebKitWebProcessTerminationReason, gpointer) { quit(); }), nullptr);

    helper.plug = gtk_plug_new (0);
    // Asking the server for its time (claimKeyboardFocus) waits for a property change.
    gtk_widget_add_events (helper.plug, GDK_PROPERTY_CHANGE_MASK);
    g_signal_connect (helper.plug, "destroy", G_CALLBACK (+[] (GtkWidget*, gpointer) { quit(); }), nullptr);
    // Not embedded yet, the plug has no size, and WebKit neither lays out nor
    // paints a page of no size. Given the size the plug-in's next editor opens
    // at, the view warms up on the page in a window of that size off the screen,
    // where it is laid out and painted, and then moves into the plug. (A plug
    // given a size itself before its embedding is mapped at another size for a
    // moment, and shows the page small.)
    if (helper.warmUpSize.has_value() && isServedByThePlugin (helper.warmUpUri.c_str()))
    {
        helper.warmUpWindow = gtk_offscreen_window_new();
        gtk_window_set_default_size (GTK_WINDOW (helper.warmUpWindow), helper.warmUpSize->width, helper.warmUpSize->height);
        gtk_container_add (GTK_CONTAINER (helper.warmUpWindow), GTK_WIDGET (helper.view));
        gtk_widget_show_all (helper.warmUpWindow);
        gtk_window_set_default_size (GTK_WINDOW (helper.plug), helper.warmUpSize->width, helper.warmUpSize->height);
    }
    else
    {
        gtk_container_add (GTK_CONTAINER (helper.plug), GTK_WIDGET (helper.view));
    }

    paintBlankUntilDrawn();
    gtk_widget_show_all (helper.plug);
    gtk_widget_grab_focus (GTK_WIDGET (helper.view));

    const auto windowId = static_cast<unsigned long> (gtk_plug_get_id (GTK_PLUG (helper.plug)));
    // The window and its embedding flags may still wait in our connection's
    // buffer; the plug-in acts on the id at once, so the server must know them
    // first (else its embedding finds no window and the page never shows).
    gdk_display_sync (gtk_widget_get_display (helper.plug));
    send ({ Pipe::Kind::ready, 0, { std::to_string (windowId) } });
}

// The plug-in's first frame: its scripts, run at the start of every document
// from the first navigation on.
void addUserScripts (const Pipe::Frame& init)
{
    for (const auto& script : init.fields)
    {
        if (script.empty())
            continue;

        auto* userScript = webkit_user_script_new (script.c_str(),
                                                   WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                                                   nullptr, nullptr);
        webkit_user_content_manager_add_script (helper.content, userScript);
        webkit_user_script_unref (userScript);
    }
}

void navigate (const Pipe::Frame& frame)
{
    if (frame.fields.size() > 1)
        helper.decidedNavigation.emplace (frame.field (0), frame.field (1) == "1");
    else
        helper.decidedNavigation.reset();

    loadUri (frame.field (0));
}

void handle (const Pipe::Frame& frame)
{
    if (! helper.initialised)
    {
        // Only the warm-up page's resources may come before the plug-in's first frame.
        if (frame.kind == Pipe::Kind::resourceResponse)
        {
            answerResource (frame);
            return;
        }

        if (frame.kind != Pipe::Kind::init)
            quit();

        helper.initialised = true;
        addUserScripts (frame);
        return;
    }

    switch (frame.kind)
    {
        case Pipe::Kind::navigate: navigate (frame); break;
        case Pipe::Kind::evaluate: evaluate (frame); break;
        case Pipe::Kind::resourceResponse: answerResource (frame); break;
        case Pipe::Kind::navigationDecision: answerNavigation (frame); break;
        default: break;
    }
}

gboolean onReadable (gint fd, GIOCondition, gpointer)
{
    char buffer[65536];

    for (;;)
    {
        const auto n = ::read (fd, buffer, sizeof (buffer));

        if (n > 0)
        {
            if (! helper.decoder.feed (buffer, static_cast<std::size_t> (n)))
                quit();

            while (auto frame = helper.decoder.next())
                handle (*frame);

            continue;
        }

        if (n < 0 && errno == EINTR)
            continue;

        if (n < 0 && errno == EAGAIN)
            return G_SOURCE_CONTINUE;

        quit(); // end of stream or error: the plug-in side is gone
    }
}

// True when there is a GPU render node this user may open, so that WebKit's
// OpenGL compositing runs on a GPU rather than in Mesa's software rasteriser.
bool hasUsableRenderNode()
{
    DIR* dri = ::opendir ("/dev/dri");

    if (dri == nullptr)
        return false;

    bool found = false;

    while (auto* entry = ::readdir (dri))
    {
        if (std::strncmp (entry->d_name, "renderD", 7) == 0
            && ::access ((std::string ("/dev/dri/") + entry->d_name).c_str(), R_OK | W_OK) == 0)
        {
            found = true;
            break;
        }
    }

    ::closedir (dri);
    return found;
}

// WebKit composites the page with OpenGL. Without a GPU that GL is the software
// rasteriser, which keeps a thread per core busy and still draws the analyser at
// a few frames a second, and whose set-up adds ~150 ms to every opening.
// WebKit's non-composited drawing shows the same page at full rate on about one
// core. Decided before WebKit starts, so its web process inherits it.
void chooseCompositing()
{
    if (! hasUsableRenderNode())
        g_setenv ("WEBKIT_DISABLE_COMPOSITING_MODE", "1", TRUE);
}

std::string parseStringArgument (int argc, char** argv, const std::string& prefix)
{
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];

        if (arg.rfind (prefix, 0) == 0)
            return arg.substr (prefix.size());
    }

    return {};
}

int parseIntArgument (int argc, char** argv, const std::string& prefix, int fallback)
{
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];

        if (arg.rfind (prefix, 0) == 0)
            return std::atoi (arg.c_str() + prefix.size());
    }

    return fallback;
}

// Whatever else the host left open (audio devices, pipes, sockets) stays with
// the host; the plug-in closes them at spawn already, this covers older ways in.
void closeInheritedDescriptors (int keep)
{
    for (int fd = 3; fd < keep; ++fd)
        ::close (fd);

    ::close_range (static_cast<unsigned> (keep) + 1, ~0u, 0);
}
} // namespace

int main (int argc, char** argv)
{
    std::signal (SIGPIPE, SIG_IGN);
    helper.fd = parseIntArgument (argc, argv, Pipe::bridgeFdArgument, -1);
    helper.stallTimeoutMs = parseIntArgument (argc, argv, Pipe::stallTimeoutArgument, helper.stallTimeoutMs);
    helper.warmUpUri = parseStringArgument (argc, argv, Pipe::warmUpUriArgument);
    helper.warmUpSize = Pipe::parseSize (parseStringArgument (argc, argv, Pipe::warmUpSizeArgument));

    if (helper.fd < 0 || fcntl (helper.fd, F_GETFD) < 0)
    {
        std::fprintf (stderr, "varlo-webview-helper: started without its --bridge-fd; it is run by the plug-in only\n");
        return 2;
    }

    closeInheritedDescriptors (helper.fd);

    fcntl (helper.fd, F_SETFD, FD_CLOEXEC);
    fcntl (helper.fd, F_SETFL, fcntl (helper.fd, F_GETFL) | O_NONBLOCK);

    chooseCompositing();
    gtk_init (&argc, &argv);
    createView();
    warmUp();
    g_unix_fd_add (helper.fd, static_cast<GIOCondition> (G_IO_IN | G_IO_HUP | G_IO_ERR), onReadable, nullptr);
    gtk_main();
    quit();
}
