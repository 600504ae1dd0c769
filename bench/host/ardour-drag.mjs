// The frame rate of a node drag in Ardour 7's GUI with the LV2 build, as a user
// sees it: under Xvfb with openbox and a JACK dummy server, in a throw-away
// HOME, a session (made headless by Ardour's Lua tool) with one stereo track
// fed with moving noise and the plug-in inserted, its state holding the curve;
// Ardour opened on it with the transport rolling, the editor opened by a
// double-click on the plug-in, then the moving spectrum alone and several node
// drags as bench/host/editor-cost.mjs makes them in jalv (the pointer moved
// every 10 ms, drawings into the page's window counted), for the default curve
// and the heavy one. Prints the figures with the load average; not a test.
//   node bench/host/ardour-drag.mjs [seconds per drag] [drags per curve] [LV2 bundle]
// Environment as for the host tests (VARLO_HOSTS_DISPLAY, VARLO_JACK_PREFIX,
// VARLO_BUILD_DIR); VARLO_BENCH_KEEP keeps the session's files and screenshots.
import { cpSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { cpuSince, cpuSnapshot, DRAGS, dragRate, nodePosition, report, reportDrag } from "./node-drag.mjs";
import { processTree, run, sleep, start, stop, waitFor } from "../../tests/hosts/support/processes.mjs";
import { bundleDir, pluginUri } from "../../tests/hosts/support/jalv-session.mjs";
import { capture, damageCounter, descendants, distinctColours, windowInfo, windowTree, xdotool } from "../../tests/hosts/support/x11.mjs";

const seconds = Number(process.argv[2]) || 10;
const dragsPerCurve = Number(process.argv[3]) || 3;
const bundle = process.argv[4] || bundleDir;
const uri = pluginUri(bundle);

const root = fileURLToPath(new URL("../../", import.meta.url));
const dir = mkdtempSync(join(tmpdir(), "varlo-ardour-drag-"));
const home = join(dir, "home"), shots = join(dir, "shots");
for (const d of [home, shots]) mkdirSync(d, { recursive: true });
const loadAverage = () => readFileSync("/proc/loadavg", "utf8").split(" ").slice(0, 3).join(" ");

// Only the plug-in under test is where Ardour looks.
cpSync(bundle, join(home, ".lv2/Varlo.lv2"), { recursive: true });
// Been here before (no first-run wizard), and the engine is the JACK server already running.
mkdirSync(join(home, ".config/ardour7"), { recursive: true });
writeFileSync(join(home, ".config/ardour7/.a7"), "");
writeFileSync(join(home, ".config/ardour7/config"), `<?xml version="1.0" encoding="UTF-8"?>
<Ardour><Config/><Extra><AudioMIDISetup><EngineStates>
<State backend="JACK" driver="" device="" input-device="" output-device="" sample-rate="48000" buffer-size="512" n-periods="2" input-latency="0" output-latency="0" lm-input="" lm-output="" active="1" use-buffered-io="0" midi-option="" lru="1"><MIDIDevices/></State>
</EngineStates></AudioMIDISetup></Extra></Ardour>
`);

// A display number nobody uses, from VARLO_HOSTS_DISPLAY + 30 on.
let displayNumber = Number(process.env.VARLO_HOSTS_DISPLAY || 150) + 30;
while (existsSync(`/tmp/.X11-unix/X${displayNumber}`) || existsSync(`/tmp/.X${displayNumber}-lock`)) ++displayNumber;
const display = `:${displayNumber}`;
const jackName = `${process.env.VARLO_JACK_PREFIX || "varlo"}-ardour-drag-${process.pid}`;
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

const visibleWindows = () => windowTree(display).filter((n) => n.width > 10 && n.height > 10 && windowInfo(display, n.id)?.mapState === "IsViewable");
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

async function startServers() {
    procs.xvfb = start("Xvfb", [display, "-screen", "0", "1920x1200x24", "-nolisten", "tcp", "-noreset"]);
    await waitFor(() => existsSync(`/tmp/.X11-unix/X${displayNumber}`), { what: "Xvfb" });
    procs.openbox = start("openbox", [], { env });
    await sleep(1500);
    run("cc", ["-O2", "-o", join(dir, "noise"), join(root, "bench/host/noise-client.c"), "-ljack", "-lm"]);
    await startJack();
}

// JACK and the noise client. On a busy machine JACK's default client timeout
// (0.5 s) can throw Ardour out while it loads a session: a longer one. A server
// that ends while starting is started once more.
async function startJack() {
    for (let attempt = 1; ; ++attempt) {
        procs.jackd = start("jackd", ["--no-realtime", "-t", "10000", "-n", jackName, "-d", "dummy", "-r", "48000", "-p", "512"], { env });
        const running = () => procs.jackd.exit ? "ended"
            : run("jack_wait", ["-c", "-s", jackName], { env, allowFailure: true }).stdout.trim() === "running" && "running";
        const state = await waitFor(running, { timeoutMs: 120000, intervalMs: 500, what: "JACK to start" }).catch(() => "late");
        if (state === "running") break;
        const output = procs.jackd.stdout.slice(-1500) + procs.jackd.stderr.slice(-1500);
        await stopJack();
        if (attempt === 2) throw new Error(`JACK did not start (${state}): ${output}`);
        console.log(`JACK did not start (${state}): once more`);
    }
    procs.noise = start(join(dir, "noise"), ["noise"], { env, stdin: "pipe" }); // it runs until its stdin closes
}

// JACK keeps a machine-wide table of a few servers, and a server killed keeps
// its place there for good: enough of them stop any JACK server from starting.
// Ours does not end on SIGTERM while Ardour's client is left dead in it (as
// Ardour leaves it when it quits), so it is killed, and its place is taken back
// by a server of the same name (which reclaims a dead one's) ended at once.
async function stopJack() {
    const exit = await stop(procs.jackd, { graceMs: 20000 });
    procs.jackd = null;
    if (!exit || exit.signal !== "SIGKILL") return;
    const reclaim = start("jackd", ["--no-realtime", "-n", jackName, "-d", "dummy", "-r", "48000", "-p", "512"], { env });
    const running = () => reclaim.exit || run("jack_wait", ["-c", "-s", jackName], { env, allowFailure: true }).stdout.trim() === "running";
    await waitFor(running, { timeoutMs: 60000, intervalMs: 500, what: "JACK to start again" }).catch(() => null);
    await stop(reclaim, { graceMs: 20000 });
}

async function restartJack() {
    await stop(procs.noise);
    await stopJack();
    await startJack();
}

// A session with a stereo track monitoring its input and the plug-in first in
// it, its parameters set through Ardour's controls for them and saved in the
// plug-in's state; made headless by Ardour's Lua tool.
async function makeSession(sessionDir, params) {
    const sets = Object.entries(params || {}).map(([id, v]) => `  if c:desc ().label == "${id}" then c:set_value (${v}, PBD.GroupControlDisposition.NoGroup); set = set + 1 end`).join("\n");
    const script = join(dir, "make-session.lua");
    writeFileSync(script, `AudioEngine:set_backend ("JACK", "", "")
local s = create_session ("${sessionDir}", "t", 48000)
assert (s, "no session")
local t = s:new_audio_track (2, 2, nil, 1, "Audio", -1, ARDOUR.TrackMode.Normal, true):front ()
t:monitoring_control ():set_value (ARDOUR.MonitorChoice.MonitorInput, PBD.GroupControlDisposition.NoGroup)
local p = ARDOUR.LuaAPI.new_plugin (s, "${uri}", ARDOUR.PluginType.LV2, "")
assert (not p:isnil (), "no plug-in")
assert (t:add_processor_by_index (p, 0, nil, true) == 0)
local a = p:to_insert ():to_automatable ()
local set = 0
for param in a:all_automatable_params ():iter () do
  local c = a:automation_control (param, false)
${sets}
end
print ("set " .. set)
ARDOUR.LuaAPI.usleep (1000000)
s:save_state ("", false, false, false, false, false)
print ("session made")
close_session ()
`);
    // Started, not run to its end: the servers' output must go on being read meanwhile.
    const lua = start("ardour7-lua", [script], { env });
    await waitFor(() => lua.exit, { timeoutMs: 600000, intervalMs: 500, what: "ardour7-lua to make the session" })
        .catch(async (e) => { await stop(lua); throw e; });
    const wanted = Object.keys(params || {}).length;
    if (!/session made/.test(lua.stdout) || !lua.stdout.includes(`set ${wanted}\n`))
        throw new Error("ardour7-lua could not make the session:\n" + lua.stdout.slice(-3000) + lua.stderr.slice(-3000));
}

const jackHalted = () => /JACK HALTED/.test(procs.ardour?.stderr || "");

async function startArdour(sessionDir) {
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
    // The editor's mixer strip, which a fresh configuration hides.
    if (!existsSync(join(home, ".config/ardour7/instant.xml")) || !/editor-mixer[^>]*visible="1"/.test(readFileSync(join(home, ".config/ardour7/instant.xml"), "utf8"))) {
        x("key", "shift+e");
        await sleep(1500);
    }
    for (const [out, inp] of [["noise:out_l", "ardour:Audio 1/audio_in 1"], ["noise:out_r", "ardour:Audio 1/audio_in 2"]])
        run("jack_connect", [out, inp], { env, allowFailure: true });
    x("key", "space"); // roll the transport
    await sleep(1000);
}

// The editor mixer strip's first processor (the plug-in) and the track's name,
// on the screen: Ardour's window is moved to its top left corner.
const PLUGIN_ENTRY = { x: 55, y: 209 };
const TRACK_NAME = { x: 158, y: 363 };

async function openEditor() {
    activate(mainWindow().id);
    x("mousemove", TRACK_NAME.x, TRACK_NAME.y, "click", 1);
    await sleep(1300);
    x("mousemove", PLUGIN_ENTRY.x, PLUGIN_ENTRY.y, "click", "--repeat", 2, "--delay", 80, 1);
    const w = await waitFor(() => {
        if (jackHalted()) throw new Error("Ardour lost JACK");
        return editorWindows();
    }, { timeoutMs: 120000, intervalMs: 250, what: "the plug-in's window" });
    // Ardour places it where it was, which can be mostly off the screen.
    x("windowmove", w.top, 200, 60);
    await sleep(500);
    await waitFor(() => distinctColours(capture(display, w.page)) > 200, { timeoutMs: 120000, intervalMs: 300, what: "the page to draw" });
    return w;
}

async function quitArdour() {
    if (!procs.ardour) return;
    if (procs.ardour.exit || jackHalted() || !mainWindow()) {
        await stop(procs.ardour);
        procs.ardour = null;
        return;
    }
    activate(mainWindow().id);
    x("key", "ctrl+q");
    // Ardour asks to save when the session changed: its middle button, "Just
    // quit", until it has ended.
    const ended = await waitFor(() => {
        if (procs.ardour.exit) return true;
        const dialog = named(/^Unsaved Session$/)[0];
        const info = dialog && windowInfo(display, dialog.id);
        if (info?.mapState === "IsViewable") {
            try {
                x("mousemove", "--window", dialog.id, Math.round(info.width / 2), info.height - 20, "click", 1);
            } catch {
                // gone meanwhile
            }
        }
        return false;
    }, { timeoutMs: 60000, intervalMs: 2000, what: "Ardour to end" }).catch(() => false);
    if (!ended) await stop(procs.ardour);
    procs.ardour = null;
}

// Drawings a second and CPU of Ardour's tree over `ms` with no input.
async function idle(page, ms) {
    const counter = await damageCounter(display, page);
    const cpu = cpuSnapshot(procs.ardour.pid);
    await sleep(ms);
    const frames = counter.count();
    const used = cpuSince(cpu);
    await counter.stop();
    return { ...used, framesPerSecond: frames / ((Date.now() - cpu.t0) / 1000) };
}

// Ardour's own process (its audio, the plug-in's and its GUI); the rest is the web view.
const hostName = () => processTree(procs.ardour.pid)[0]?.comm;

// The editor opened on a session, the moving spectrum and the drags measured.
async function measureCurve(d, sessionDir) {
    await startArdour(sessionDir);
    const w = await openEditor();
    await sleep(5000); // the page settled, the spare helper started
    const page = windowInfo(display, w.page), top = windowInfo(display, w.top);
    console.log(`${d.name} curve: plug-in window ${top.width} x ${top.height}, page window ${page.width} x ${page.height}`);
    shot(`${d.name}-editor`);
    const spectrum = await idle(w.page, seconds * 1000);
    report("moving spectrum", spectrum, hostName());
    const node = await nodePosition(page.width, page.height, d.params, d.band);
    const rates = [];
    for (let i = 0; i < dragsPerCurve; ++i) {
        const load = loadAverage();
        const r = await dragRate({ display, env, page: w.page, rootPid: procs.ardour.pid, node, seconds });
        if (jackHalted()) throw new Error("Ardour lost JACK during the drag");
        reportDrag(`${d.what} (load ${load.split(" ")[0]})`, r, hostName());
        rates.push(r.framesPerSecond);
        if (i === 0) shot(`${d.name}-dragged`);
        await sleep(1500);
    }
    return `${d.what}: ${rates.map((f) => f.toFixed(1)).join(", ")} frames/s`;
}

async function main() {
    await startServers();
    console.log(`Ardour 7 with the LV2 editor, ${seconds} s per drag, ${dragsPerCurve} drags per curve; load average ${loadAverage()}`);
    const summary = [];
    for (const d of DRAGS) {
        const sessionDir = join(dir, `session-${d.name}`);
        await makeSession(sessionDir, d.params);
        // A session that lost JACK on the way is measured again from the start.
        for (let attempt = 1; ; ++attempt) {
            try {
                summary.push(await measureCurve(d, sessionDir));
                break;
            } catch (error) {
                if (attempt === 3 || !jackHalted()) throw error;
                console.log(`Ardour lost JACK (${d.name} curve): once more`);
            } finally {
                await quitArdour();
            }
            await restartJack();
        }
    }
    console.log(summary.join("\n") + `\nload average at the end ${loadAverage()}`);
}

try {
    await main();
} catch (error) {
    shot("failure");
    console.error(error);
    process.exitCode = 1;
} finally {
    if (procs.ardour) await stop(procs.ardour);
    await stop(procs.noise);
    await stopJack();
    for (const p of ["openbox", "xvfb"]) await stop(procs[p]);
    if (process.env.VARLO_BENCH_KEEP) console.log(`files in ${dir}`);
    else rmSync(dir, { recursive: true, force: true });
}
