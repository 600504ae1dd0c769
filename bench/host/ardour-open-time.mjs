// How soon a reopened editor shows its page in Ardour 7's GUI, as a user's
// session runs it: under Xvfb with openbox and a JACK dummy server, in a
// throw-away HOME, a session (made headless by Ardour's Lua tool) with one
// stereo track fed with noise, the plug-in first in it and the transport
// rolling. The editor is opened once, then each reopen closes it through the
// window manager, waits until its page's helper has gone and a spare helper is
// ready, and bench/host/first-pixels.c double-clicks the plug-in in the
// editor's mixer strip and watches the page's area: the time from the double-
// click's second press to the first pixels of the page (most of its area like
// the page as it showed before, not whatever Ardour draws there first). The
// editor is kept clear of Ardour's window, over the black screen, so its area
// is blank until it shows. Prints each reopen with the load average, and the
// median; not a test.
//   node bench/host/ardour-open-time.mjs [lv2|vst3] [reopens]
// Environment as for the host tests (VARLO_HOSTS_DISPLAY, VARLO_JACK_PREFIX,
// VARLO_BUILD_DIR); VARLO_BENCH_KEEP keeps the session's files and screenshots.
import { cpSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { processTree, run, sleep, start, stop, waitFor } from "../../tests/hosts/support/processes.mjs";
import { pluginUri } from "../../tests/hosts/support/jalv-session.mjs";
import { buildDir, capture, descendants, distinctColours, toPpm, windowInfo, windowTree, xdotool } from "../../tests/hosts/support/x11.mjs";

const format = process.argv[2] || "lv2";
const reopens = Number(process.argv[3]) || 8;
if (!["lv2", "vst3"].includes(format)) throw new Error("usage: ardour-open-time.mjs [lv2|vst3] [reopens]");

const root = fileURLToPath(new URL("../../", import.meta.url));
const artefacts = join(buildDir, "Varlo_artefacts/Release");
const bundle = join(artefacts, format === "vst3" ? "VST3/Varlo.vst3" : "LV2/Varlo.lv2");
if (!existsSync(bundle)) throw new Error(`no built plug-in at ${bundle}: build first (scripts/build.sh)`);

const dir = mkdtempSync(join(tmpdir(), `varlo-ardour-open-${format}-`));
const home = join(dir, "home"), shots = join(dir, "shots"), sessionDir = join(dir, "session");
for (const d of [home, shots]) mkdirSync(d, { recursive: true });
const loadAverage = () => readFileSync("/proc/loadavg", "utf8").split(" ").slice(0, 3).join(" ");

// Only the plug-in under test is where Ardour looks.
cpSync(bundle, join(home, format === "vst3" ? ".vst3/Varlo.vst3" : ".lv2/Varlo.lv2"), { recursive: true });
// Been here before (no first-run wizard), and the engine is the JACK server already running.
mkdirSync(join(home, ".config/ardour7"), { recursive: true });
writeFileSync(join(home, ".config/ardour7/.a7"), "");
writeFileSync(join(home, ".config/ardour7/config"), `<?xml version="1.0" encoding="UTF-8"?>
<Ardour><Config/><Extra><AudioMIDISetup><EngineStates>
<State backend="JACK" driver="" device="" input-device="" output-device="" sample-rate="48000" buffer-size="512" n-periods="2" input-latency="0" output-latency="0" lm-input="" lm-output="" active="1" use-buffered-io="0" midi-option="" lru="1"><MIDIDevices/></State>
</EngineStates></AudioMIDISetup></Extra></Ardour>
`);

// A display number nobody uses, from VARLO_HOSTS_DISPLAY + 40 on.
let displayNumber = Number(process.env.VARLO_HOSTS_DISPLAY || 150) + 40;
while (existsSync(`/tmp/.X11-unix/X${displayNumber}`) || existsSync(`/tmp/.X${displayNumber}-lock`)) ++displayNumber;
const display = `:${displayNumber}`;
const jackName = `${process.env.VARLO_JACK_PREFIX || "varlo"}-ardour-open-${process.pid}`;
const env = {
    ...process.env, DISPLAY: display, HOME: home, XDG_CONFIG_HOME: join(home, ".config"), XDG_DATA_HOME: join(home, ".local/share"),
    XDG_CACHE_HOME: join(home, ".cache"), XDG_RUNTIME_DIR: dir, LV2_PATH: join(home, ".lv2"), JACK_DEFAULT_SERVER: jackName,
    JACK_NO_AUDIO_RESERVATION: "1", GDK_BACKEND: "x11", NO_AT_BRIDGE: "1",
};
delete env.WAYLAND_DISPLAY;
delete env.DBUS_SESSION_BUS_ADDRESS;
const procs = {};
const x = (...args) => xdotool(display, args.map(String));
const activate = (id) => {
    try {
        x("windowactivate", "--sync", id);
    } catch {
        // Ardour's windows come and go: one found a moment ago may be gone.
    }
};
let shotCount = 0;
const shot = (name) => run("import", ["-window", "root", join(shots, `${String(++shotCount).padStart(2, "0")}-${name}.png`)], { env, allowFailure: true });

// Ardour's windows come and go: a window that goes while xwininfo walks the tree fails the walk, so walk again.
function currentTree() {
    for (let attempt = 1; ; ++attempt) {
        try {
            return windowTree(display);
        } catch (error) {
            if (attempt === 5) throw error;
        }
    }
}
const visibleWindows = () => currentTree().filter((n) => n.width > 10 && n.height > 10 && windowInfo(display, n.id)?.mapState === "IsViewable");
const named = (re) => visibleWindows().filter((n) => re.test(n.name || ""));
const mainWindow = () => named(/^\*?t - Ardour$/)[0];

// The plug-in's page window and Ardour's window that holds it ("Audio 1: Varlo
// (by Dorvane) [LV2]"), once it shows.
function editorWindows() {
    for (const top of named(/^Audio 1: Varlo/)) {
        const page = descendants(top).find((n) => n.className === "varlo-webview-helper" && n.width > 1 && n.height > 1);
        if (page && windowInfo(display, page.id)?.mapState === "IsViewable") return { top: top.id, page: page.id };
    }
    return null;
}

function firstPixelsProbe() {
    const binary = join(dir, "first-pixels");
    run("cc", ["-O2", "-o", binary, join(root, "bench/host/first-pixels.c"), "-lX11", "-lXtst"]);
    return binary;
}

// The web view helpers under Ardour: whether each is the spare (started with
// the warm-up page) and has its web process up.
function helpers() {
    const tree = processTree(procs.ardour.pid);
    const commandLine = (pid) => {
        try {
            return readFileSync(`/proc/${pid}/cmdline`, "utf8");
        } catch {
            return "";
        }
    };
    return tree.filter((p) => p.comm.startsWith("varlo-webview"))
        .map((p) => ({
            pid: p.pid, spare: commandLine(p.pid).includes("--warm-up-uri"),
            warm: tree.some((c) => c.ppid === p.pid && /WebKitWebProces/.test(c.comm)),
        }));
}

async function startServers() {
    // Room right of Ardour's window for the editor, over a black screen.
    procs.xvfb = start("Xvfb", [display, "-screen", "0", "3400x1200x24", "-br", "-nolisten", "tcp", "-noreset"]);
    await waitFor(() => existsSync(`/tmp/.X11-unix/X${displayNumber}`), { what: "Xvfb" });
    procs.openbox = start("openbox", [], { env });
    await sleep(1500);
    // On a busy machine JACK's default client timeout (0.5 s) can throw Ardour out while it loads: a longer one.
    procs.jackd = start("jackd", ["--no-realtime", "-t", "10000", "-n", jackName, "-d", "dummy", "-r", "48000", "-p", "512"], { env });
    const up = run("jack_wait", ["-w", "-s", jackName, "-t", "120"], { env, timeoutMs: 150000, allowFailure: true });
    if (up.status !== 0) {
        // JACK keeps up to 8 servers in /dev/shm's registry and frees a dead one's place only for its own name.
        const full = /Too many servers/.test(procs.jackd.stdout + procs.jackd.stderr)
            ? " (JACK's registry is full of servers that were killed: run the bench with a /dev/shm of its own, e.g."
              + " unshare -m --propagation private sh -c 'mount -t tmpfs tmpfs /dev/shm && exec node bench/host/ardour-open-time.mjs ...')" : "";
        throw new Error("JACK did not start" + full + ": " + (procs.jackd.stdout + procs.jackd.stderr).slice(-2000));
    }
    run("cc", ["-O2", "-o", join(dir, "noise"), join(root, "bench/host/noise-client.c"), "-ljack", "-lm"]);
    procs.noise = start(join(dir, "noise"), ["noise"], { env, stdin: "pipe" }); // it runs until its stdin closes
}

// A session with a stereo track monitoring its input and the plug-in first in
// it, made headless by Ardour's Lua tool. A VST3 is indexed by Ardour's scanner
// first, as Ardour's own scan does it.
async function makeSession() {
    if (format === "vst3") {
        const scan = run("/usr/lib/ardour7/ardour-vst3-scanner", [join(home, ".vst3/Varlo.vst3")],
            { env: { ...env, LD_LIBRARY_PATH: "/usr/lib/ardour7" }, allowFailure: true, timeoutMs: 300000 });
        if (scan.status !== 0) throw new Error("Ardour's VST3 scanner failed:\n" + (scan.stdout + scan.stderr).slice(-3000));
    }
    const id = format === "vst3" ? "Varlo" : pluginUri(bundle);
    const script = join(dir, "make-session.lua");
    writeFileSync(script, `AudioEngine:set_backend ("JACK", "", "")
local s = create_session ("${sessionDir}", "t", 48000)
assert (s, "no session")
local t = s:new_audio_track (2, 2, nil, 1, "Audio", -1, ARDOUR.TrackMode.Normal, true):front ()
t:monitoring_control ():set_value (ARDOUR.MonitorChoice.MonitorInput, PBD.GroupControlDisposition.NoGroup)
local p = ARDOUR.LuaAPI.new_plugin (s, "${id}", ARDOUR.PluginType.${format === "vst3" ? "VST3" : "LV2"}, "")
assert (not p:isnil (), "no plug-in")
assert (t:add_processor_by_index (p, 0, nil, true) == 0)
s:save_state ("", false, false, false, false, false)
print ("session made")
close_session ()
`);
    // Started, not run to its end: the servers' output must go on being read meanwhile.
    const lua = start("ardour7-lua", [script], { env });
    await waitFor(() => lua.exit, { timeoutMs: 600000, intervalMs: 500, what: "ardour7-lua to make the session" })
        .catch(async (e) => { await stop(lua); throw e; });
    if (!/session made/.test(lua.stdout)) throw new Error("ardour7-lua could not make the session:\n" + lua.stdout.slice(-3000) + lua.stderr.slice(-3000));
}

const jackHalted = () => /JACK HALTED/.test(procs.ardour?.stderr || "");

async function startArdour() {
    procs.ardour = start("ardour", [join(sessionDir, "t.ardour")], { env });
    await waitFor(() => {
        if (procs.ardour.exit || jackHalted()) throw new Error("Ardour ended or lost JACK: " + procs.ardour.stderr.slice(-3000));
        return mainWindow();
    }, { timeoutMs: 600000, intervalMs: 1000, what: "Ardour's window" });
    await sleep(3000);
    activate(mainWindow().id);
    x("windowsize", mainWindow().id, 1900, 1150);
    x("windowmove", mainWindow().id, 0, 0);
    await sleep(1500);
    x("key", "shift+e"); // the editor's mixer strip, which a fresh configuration hides
    await sleep(1500);
    for (const [out, inp] of [["noise:out_l", "ardour:Audio 1/audio_in 1"], ["noise:out_r", "ardour:Audio 1/audio_in 2"]])
        run("jack_connect", [out, inp], { env, allowFailure: true });
    x("key", "space"); // roll the transport
    await sleep(1000);
}

// The editor mixer strip's first processor (the plug-in) and the track's name,
// on the screen: Ardour's window is moved to its top left corner.
const PLUGIN_ENTRY = { x: 55, y: 209 };
const TRACK_NAME = { x: 158, y: 363 };
const EDITOR_AT = { x: 1950, y: 40 };

const pageDrawn = (w) => waitFor(() => distinctColours(capture(display, w.page)) > 200,
    { timeoutMs: 120000, intervalMs: 300, what: "the page to draw" });

async function openEditor() {
    activate(mainWindow().id);
    x("mousemove", TRACK_NAME.x, TRACK_NAME.y, "click", 1);
    await sleep(1300);
    x("mousemove", PLUGIN_ENTRY.x, PLUGIN_ENTRY.y, "click", "--repeat", 2, "--delay", 80, 1);
    const w = await waitFor(() => {
        if (jackHalted()) throw new Error("Ardour lost JACK");
        return editorWindows();
    }, { timeoutMs: 120000, intervalMs: 250, what: "the plug-in's window" });
    // Ardour places it where it was, which can be mostly off the screen; it comes back where it was put.
    x("windowmove", w.top, EDITOR_AT.x, EDITOR_AT.y);
    await sleep(500);
    await pageDrawn(w);
    return w;
}

// Through the window manager, as a user closes it: Alt+F4 once the plug-in's
// window has the focus, so no other window can take it.
async function closeEditor(w) {
    await waitFor(() => {
        activate(w.top);
        return Number(x("getactivewindow").trim()) === w.top;
    }, { timeoutMs: 20000, intervalMs: 500, what: "the plug-in's window to take the focus" });
    x("key", "alt+F4");
    await waitFor(() => !editorWindows(), { timeoutMs: 60000, what: "the plug-in's window to close" });
}

const median = (values) => {
    const sorted = [...values].sort((a, b) => a - b);
    return sorted.length % 2 ? sorted[(sorted.length - 1) / 2] : (sorted[sorted.length / 2 - 1] + sorted[sorted.length / 2]) / 2;
};

async function quitArdour() {
    if (!procs.ardour || procs.ardour.exit || !mainWindow()) return;
    activate(mainWindow().id);
    x("key", "ctrl+q");
    // Ardour asks to save when the session changed: "Just quit" (Alt+J).
    const asked = await waitFor(() => procs.ardour.exit ? "ended" : named(/^(Unsaved Session|Ardour|Save)/i).find((n) => !/ - Ardour$/.test(n.name)) || false,
        { timeoutMs: 30000, intervalMs: 300, what: "Ardour to ask or end" }).catch(() => null);
    if (asked && asked !== "ended") {
        activate(asked.id);
        x("key", "alt+j");
    }
    await waitFor(() => procs.ardour.exit, { timeoutMs: 60000, what: "Ardour to end" }).catch(() => {});
}

async function main() {
    const probe = firstPixelsProbe();
    await startServers();
    await makeSession();
    await startArdour();
    let w = await openEditor();
    const area = windowInfo(display, w.page);
    console.log(`Ardour 7, ${format.toUpperCase()} editor, page ${area.width} x ${area.height}; load average ${loadAverage()}`);
    const times = [];
    for (let i = 0; i < reopens; i++) {
        await sleep(2000); // the page settled, its analyser moving
        if (i === 0) shot("editor");
        // The page as it shows, for the probe to know it from whatever Ardour draws there first.
        const reference = join(dir, "page.ppm");
        writeFileSync(reference, toPpm(capture(display, w.page)));
        await closeEditor(w);
        // The closed page's helper gone; only the spare, its web process up.
        await waitFor(() => { const h = helpers(); return h.length === 1 && h[0].spare && h[0].warm; },
            { timeoutMs: 60000, what: () => `the page's helper to go and the spare to be ready (${JSON.stringify(helpers())})` });
        await sleep(3000); // the spare's warm-up page loaded and painted
        activate(mainWindow().id);
        x("mousemove", PLUGIN_ENTRY.x, PLUGIN_ENTRY.y);
        await sleep(300);
        const before = loadAverage();
        const looking = start(probe, [String(area.x), String(area.y), String(area.width), String(area.height), "20000", "double-click"],
            { env: { ...env, FIRST_PIXELS_REFERENCE: reference } });
        await looking.ended;
        await sleep(50); // its last output read
        const out = looking.stdout;
        const at = (what) => { const m = new RegExp(`${what} (\\d+)`).exec(out); return m ? Number(m[1]) : null; };
        const clicked = at("clicked") ?? 0;
        const page = at("page");
        console.log(`reopen ${i + 1}: ${page !== null ? page - clicked + " ms to the page" : "no page seen: " + out.trim()} (load ${before})`);
        if (page !== null) times.push(page - clicked);
        w = await waitFor(() => {
            if (jackHalted()) throw new Error("Ardour lost JACK");
            return editorWindows();
        }, { timeoutMs: 60000, intervalMs: 250, what: "the plug-in's window again" });
        const now = windowInfo(display, w.page);
        if (now.x !== area.x || now.y !== area.y || now.width !== area.width || now.height !== area.height) {
            console.log(`  the editor came back at ${now.width} x ${now.height} + ${now.x} + ${now.y}: moved back`);
            x("windowmove", w.top, EDITOR_AT.x, EDITOR_AT.y);
        }
        await pageDrawn(w);
        if (i === 0) shot("reopened");
    }
    if (times.length)
        console.log(`${format.toUpperCase()}, double-click to page: median ${median(times)} ms, ${Math.min(...times)}-${Math.max(...times)} ms over ${times.length}; load average ${loadAverage()}`);
    await closeEditor(w);
    await quitArdour();
}

try {
    await main();
} catch (error) {
    shot("failure");
    console.error(error);
    process.exitCode = 1;
} finally {
    for (const p of ["ardour", "noise", "jackd", "openbox", "xvfb"]) await stop(procs[p]);
    if (process.env.VARLO_BENCH_KEEP || process.exitCode) console.log(`files and screenshots in ${dir}`);
    else rmSync(dir, { recursive: true, force: true });
}
