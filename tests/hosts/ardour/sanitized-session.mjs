// Ardour 7's GUI with the sanitized plug-in (build-asan) and the sanitizer
// runtime preloaded, driven as a user drives it: the plug-in inserted into a
// track fed with noise (through Ardour's Lua session tool, preloaded too), the
// session opened, the editor opened and closed many times, resized, typed into,
// a node dragged, presets stepped, oversampling and phase mode changed, saved,
// the session reloaded, the plug-in removed, Ctrl+Q and "Just quit". A tool for
// looking for memory faults by hand, not a test: it prints the sanitizer reports,
// marking those whose stack names our code, and keeps screenshots.
//   node tests/hosts/ardour/sanitized-session.mjs vst3|lv2 [editor cycles]
// Environment as for the host tests (VARLO_HOSTS_DISPLAY, VARLO_JACK_PREFIX),
// VARLO_ASAN_BUILD_DIR (build-asan by default).
import { cpSync, existsSync, mkdirSync, mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { bandTwoNode, pageBoxes } from "../support/page-layout.mjs";
import { run, sleep, start, stop, waitFor } from "../support/processes.mjs";
import { readReports, sanitizerEnv } from "../support/sanitizer-reports.mjs";
import { descendants, distinctColours, capture, windowInfo, windowTree, xdotool } from "../support/x11.mjs";

const format = process.argv[2];
const cycles = Number(process.argv[3] || 12);
if (!["vst3", "lv2"].includes(format)) throw new Error("usage: sanitized-session.mjs vst3|lv2 [editor cycles]");

const root = fileURLToPath(new URL("../../../", import.meta.url));
const artefacts = join(process.env.VARLO_ASAN_BUILD_DIR || join(root, "build-asan"), "Varlo_artefacts/Release");
const dir = mkdtempSync(join(tmpdir(), `varlo-ardour-${format}-`));
const home = join(dir, "home"), logs = join(dir, "logs"), shots = join(dir, "shots"), sessionDir = join(dir, "session");
for (const d of [home, logs, shots]) mkdirSync(d, { recursive: true });
const started = Date.now();
const log = (...a) => console.log(`[${((Date.now() - started) / 1000).toFixed(0)} s]`, ...a);

// Only the plug-in under test is where Ardour looks.
if (format === "vst3") cpSync(join(artefacts, "VST3/Varlo.vst3"), join(home, ".vst3/Varlo.vst3"), { recursive: true });
else cpSync(join(artefacts, "LV2/Varlo.lv2"), join(home, ".lv2/Varlo.lv2"), { recursive: true });
// Been here before (no first-run wizard), and the engine is the JACK server already running.
mkdirSync(join(home, ".config/ardour7"), { recursive: true });
writeFileSync(join(home, ".config/ardour7/.a7"), "");
writeFileSync(join(home, ".config/ardour7/config"), `<?xml version="1.0" encoding="UTF-8"?>
<Ardour><Config/><Extra><AudioMIDISetup><EngineStates>
<State backend="JACK" driver="" device="" input-device="" output-device="" sample-rate="48000" buffer-size="512" n-periods="2" input-latency="0" output-latency="0" lm-input="" lm-output="" active="1" use-buffered-io="0" midi-option="" lru="1"><MIDIDevices/></State>
</EngineStates></AudioMIDISetup></Extra></Ardour>
`);

// A display number nobody uses, from VARLO_HOSTS_DISPLAY + 20 on.
let displayNumber = Number(process.env.VARLO_HOSTS_DISPLAY || 150) + 20;
while (existsSync(`/tmp/.X11-unix/X${displayNumber}`) || existsSync(`/tmp/.X${displayNumber}-lock`)) ++displayNumber;
const display = `:${displayNumber}`;
// After the display (see jalv-session.mjs): a killed server's place in JACK's
// table of the machine's servers is taken back by the next one of its name.
const jackName = `${process.env.VARLO_JACK_PREFIX || "varlo"}-ardour-x${displayNumber}`;
const env = {
    ...process.env, DISPLAY: display, HOME: home, XDG_CONFIG_HOME: join(home, ".config"), XDG_DATA_HOME: join(home, ".local/share"),
    XDG_CACHE_HOME: join(home, ".cache"), XDG_RUNTIME_DIR: dir, LV2_PATH: join(home, ".lv2"), JACK_DEFAULT_SERVER: jackName,
    JACK_NO_AUDIO_RESERVATION: "1", GDK_BACKEND: "x11", NO_AT_BRIDGE: "1",
};
delete env.WAYLAND_DISPLAY;
delete env.DBUS_SESSION_BUS_ADDRESS;
const hostEnv = { ...env, ...sanitizerEnv(logs) };
const procs = {};
const x = (...args) => xdotool(display, args.map(String));
// Ardour's windows come and go under the same names: a window found a moment ago may be gone.
const activate = (id) => {
    try {
        x("windowactivate", "--sync", id);
    } catch (error) {
        log("could not activate", id, String(error.message).split("\n")[0]);
    }
};
let shotCount = 0;
const shot = (name) => run("import", ["-window", "root", join(shots, `${String(++shotCount).padStart(2, "0")}-${name}.png`)], { env, allowFailure: true });

const visibleWindows = () => windowTree(display).filter((n) => n.width > 10 && n.height > 10 && windowInfo(display, n.id)?.mapState === "IsViewable");
const named = (re) => visibleWindows().filter((n) => re.test(n.name || ""));
const mainWindow = () => named(/^\*?t - Ardour$/)[0];

// The plug-in's page window and Ardour's window that holds it ("Audio 1: Varlo
// (by Dorvane) [VST3]"), inside the window manager's frame, once it shows.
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
    procs.jackd = start("jackd", ["--no-realtime", "-n", jackName, "-d", "dummy", "-r", "48000", "-p", "512"], { env });
    const up = run("jack_wait", ["-w", "-s", jackName, "-t", "120"], { env, timeoutMs: 150000, allowFailure: true });
    if (up.status !== 0) throw new Error("JACK did not start: " + procs.jackd.stderr.slice(-2000));
    const noise = join(dir, "noise");
    run("cc", ["-O2", "-o", noise, join(root, "bench/host/noise-client.c"), "-ljack", "-lm"]);
    procs.noise = start(noise, ["noise"], { env, stdin: "pipe" }); // it runs until its stdin closes
}

// A session with a stereo track monitoring its input, made headless by Ardour's
// Lua tool. A VST3 is indexed by Ardour's scanner first (preloaded too), as
// Ardour's own scan does it.
async function makeSession() {
    if (format === "vst3") {
        const scan = run("/usr/lib/ardour7/ardour-vst3-scanner", [join(home, ".vst3/Varlo.vst3")],
            { env: { ...hostEnv, LD_LIBRARY_PATH: "/usr/lib/ardour7" }, allowFailure: true, timeoutMs: 300000 });
        hostOutput.push(scan.stderr);
        log("VST3 scanner:", (scan.stdout + scan.stderr).trim().split("\n").slice(-2).join(" | "));
    }
    const script = join(dir, "make-session.lua");
    writeFileSync(script, `AudioEngine:set_backend("JACK", "", "")
local s = create_session("${sessionDir}", "t", 48000)
assert(s, "no session")
local t = Session:new_audio_track(2, 2, nil, 1, "Audio", -1, ARDOUR.TrackMode.Normal, true):front()
t:monitoring_control():set_value(ARDOUR.MonitorChoice.MonitorInput, PBD.GroupControlDisposition.NoGroup)
Session:save_state("", false, false, false, false, false)
print("session made")
close_session()
`);
    // Started, not run to its end: the servers' output must go on being read meanwhile.
    const lua = start("ardour7-lua", [script], { env: hostEnv });
    await waitFor(() => lua.exit, { timeoutMs: 600000, intervalMs: 500, what: "ardour7-lua to make the session" })
        .catch(async (e) => { await stop(lua); throw e; });
    hostOutput.push(lua.stderr);
    if (!/session made/.test(lua.stdout)) throw new Error("ardour7-lua could not make the session:\n" + lua.stdout.slice(-3000) + lua.stderr.slice(-3000));
    log("session made headless");
}

let ardourRuns = 0;
// A VST3 not indexed yet: Ardour offers to scan it, some time after the session
// shows. Yes, as a user answers, whenever it asks.
function answerScanOffers() {
    const timer = setInterval(() => {
        const offer = named(/^Discover VST Plugins\?$/)[0];
        if (!offer) return;
        const { width, height } = windowInfo(display, offer.id);
        shot("scan-offer");
        x("mousemove", "--window", offer.id, Math.round(width * 0.865), height - 23, "click", 1);
        log("Ardour offered to scan plug-ins: yes");
    }, 2000);
    return () => clearInterval(timer);
}

async function startArdour() {
    if (procs.ardour) saveArdourOutput();
    procs.ardour = start("ardour", [join(sessionDir, "t.ardour")], { env: hostEnv });
    ++ardourRuns;
    const main = await waitFor(() => {
        if (procs.ardour.exit) throw new Error("Ardour ended: " + procs.ardour.stderr.slice(-3000));
        return mainWindow();
    }, { timeoutMs: 600000, intervalMs: 1000, what: "Ardour's window" });
    await sleep(3000);
    activate(mainWindow().id);
    x("windowsize", mainWindow().id, 1900, 1150);
    x("windowmove", mainWindow().id, 0, 0);
    await sleep(1500);
    const after = mainWindow();
    // The editor's mixer strip, which a fresh configuration hides (Ardour keeps it shown after).
    if (ardourRuns === 1) {
        x("key", "shift+e");
        await sleep(1500);
    }
    // The editor-mixer strip shows the selected track: select Audio 1 by its name.
    shot("ardour-open");
    procs.jack_connect = null;
    for (const [out, inp] of [["noise:out_l", "ardour:Audio 1/audio_in 1"], ["noise:out_r", "ardour:Audio 1/audio_in 2"]])
        run("jack_connect", [out, inp], { env, allowFailure: true });
    return after;
}

// The plug-in inserted first in the track by a line of Lua in Ardour's Scripting
// window (Window > Scripting), as its plug-in selector inserts it.
const WINDOW_MENU = { x: 300, y: 32 }, SCRIPTING_ITEM = { x: 323, y: 442 };
async function insertPlugin() {
    const type = format === "vst3" ? "VST3" : "LV2";
    const id = format === "vst3" ? "Varlo" : "https://dorvane.com/plugins/varlo";
    const main = mainWindow();
    activate(mainWindow().id);
    x("mousemove", WINDOW_MENU.x, WINDOW_MENU.y, "click", 1);
    await sleep(1500);
    shot("window-menu");
    x("mousemove", SCRIPTING_ITEM.x, SCRIPTING_ITEM.y, "click", 1);
    const lua = await waitFor(() => named(/Lua - Ardour$/)[0], { timeoutMs: 30000, what: "the Scripting window" });
    const { width, height } = windowInfo(display, lua.id);
    x("mousemove", "--window", lua.id, Math.round(width / 2), 60, "click", 1);
    x("key", "ctrl+a", "Delete");
    x("type", "--delay", 10, "--", `local p = ARDOUR.LuaAPI.new_plugin(Session, "${id}", ARDOUR.PluginType.${type}, ""); assert(not p:isnil(), "no plugin"); print("inserted", Session:route_by_name("Audio 1"):add_processor_by_index(p, 0, nil, true))`);
    await sleep(500);
    shot("lua-typed");
    x("mousemove", "--window", lua.id, 18, Math.round(height * 0.73), "click", 1);
    await sleep(5000);
    shot("lua-run");
    activate(lua.id);
    x("key", "alt+F4");
    await sleep(1000);
}

// The editor mixer strip's first processor (the plug-in) and the track's name, on
// the screen: Ardour's window is moved to its top left corner.
const PLUGIN_ENTRY = { x: 55, y: 209 };
const TRACK_NAME = { x: 158, y: 363 };

async function openEditor() {
    const main = mainWindow();
    activate(mainWindow().id);
    x("mousemove", TRACK_NAME.x, TRACK_NAME.y, "click", 1);
    await sleep(300);
    await sleep(1000);
    shot("track-selected");
    x("mousemove", PLUGIN_ENTRY.x, PLUGIN_ENTRY.y, "click", "--repeat", 2, "--delay", 80, 1);
    const w = await waitFor(editorWindows, { timeoutMs: 120000, intervalMs: 250, what: "the plug-in's window" });
    // Ardour places it where it was, which can be mostly off the screen.
    x("windowmove", w.top, 200, 60);
    await sleep(500);
    await waitFor(() => distinctColours(capture(display, w.page)) > 200, { timeoutMs: 120000, intervalMs: 300, what: "the page to draw" });
    return w;
}

async function closeEditor(w) {
    // Focused first: the window manager's Alt+F4 closes the focused window, and
    // Ardour's main window may take the focus back a moment after the plug-in's got it.
    await waitFor(() => {
        activate(w.top);
        return Number(x("getactivewindow").trim()) === w.top;
    }, { timeoutMs: 20000, intervalMs: 500, what: "the plug-in's window to take the focus" });
    x("key", "alt+F4");
    await waitFor(() => !editorWindows(), { timeoutMs: 60000, what: "the plug-in's window to close" });
}

async function boxes(w, selectors) {
    const { width, height } = windowInfo(display, w.page);
    return pageBoxes(selectors, { width, height });
}

async function clickIn(w, box) {
    x("mousemove", "--window", w.page, Math.round(box.cx), Math.round(box.cy), "click", 1);
    await sleep(400);
}

async function typeInto(w, box, text) {
    await clickIn(w, box);
    x("key", "ctrl+a");
    x("type", "--delay", 60, "--", text);
    x("key", "Return");
    await sleep(500);
}

// Everything a user does in the open editor, once.
async function workInEditor(w, round) {
    const b = await boxes(w, ["#band1Gain", "#hpfFreqInput", "#outGainInput", "#presetNext", "#presetPrev", "#osSel", "#phaseNext", "#phasePrev"]);
    await typeInto(w, b["#band1Gain"], String(round % 2 ? 4.5 : -3));
    await typeInto(w, b["#hpfFreqInput"], String(40 + round));
    await typeInto(w, b["#outGainInput"], String(-(round % 4)));
    for (const step of ["#presetNext", "#presetNext", "#presetPrev"]) await clickIn(w, b[step]);
    await clickIn(w, b["#osSel"]);
    x("key", round % 2 ? "Down" : "Up", "Return");
    await sleep(400);
    await clickIn(w, b[round % 2 ? "#phaseNext" : "#phasePrev"]);
    const node = await bandTwoNode(windowInfo(display, w.page));
    x("mousemove", "--window", w.page, Math.round(node.x), Math.round(node.y), "mousedown", 1);
    for (let i = 1; i <= 12; ++i) x("mousemove", "--window", w.page, Math.round(node.x + i * 3), Math.round(node.y - i * 4));
    x("mouseup", 1);
    await sleep(500);
}

function saveArdourOutput() {
    hostOutput.push(procs.ardour.stderr, procs.ardour.stdout);
    writeFileSync(join(dir, `ardour-${ardourRuns}.log`), `exit ${JSON.stringify(procs.ardour.exit)}\n--- stdout\n${procs.ardour.stdout}\n--- stderr\n${procs.ardour.stderr}`);
}

const hostOutput = [];

function reportSummary() {
    const reports = readReports(logs, hostOutput.join("\n"));
    for (const r of reports) console.log(`--- ${r.file} (${r.whose})\n${r.text.slice(0, 8000)}`);
    const count = (who) => reports.filter((r) => r.whose === who).length;
    log(`${reports.length} sanitizer reports: ${count("ours")} from our code, ${count("host")} the host's in our code, ${count("other")} others'; files in ${dir}`);
}

async function quitArdour({ expectDialog }) {
    const main = mainWindow();
    activate(mainWindow().id);
    x("key", "ctrl+q");
    // "Save and quit", "Just quit" or "Don't quit": Just quit when it asks.
    const asked = await waitFor(() => procs.ardour.exit ? "ended" : named(/^(Unsaved Session|Ardour|Save)/i).find((n) => !/ - Ardour$/.test(n.name)) || false,
        { timeoutMs: 30000, intervalMs: 300, what: "Ardour to ask or end" }).catch(() => null);
    shot("quit");
    if (asked && asked !== "ended") {
        log("Ardour asks on quit:", asked.name);
        const { width, height } = windowInfo(display, asked.id);
        // Its buttons, left to right along the bottom: Don't quit, Just quit, Save and quit.
        await findAndClickJustQuit(asked, width, height);
    } else if (expectDialog) log("Ardour did not ask to save");
    await waitFor(() => procs.ardour.exit, { timeoutMs: 180000, what: "Ardour to end" }).catch(async () => {
        log("Ardour did not end: stopping it");
        await stop(procs.ardour);
    });
    log("Ardour ended", JSON.stringify(procs.ardour.exit));
}

async function findAndClickJustQuit(dialog, width, height) {
    activate(dialog.id);
    shot("quit-dialog");
    // GTK's mnemonic for "Just quit" in Ardour 7's dialog is J.
    x("key", "alt+j");
    await sleep(2000);
    if (!procs.ardour.exit && named(/./).some((n) => n.id === dialog.id)) {
        x("mousemove", "--window", dialog.id, Math.round(width / 2), height - 20, "click", 1);
    }
}

async function main() {
    stopAnswering = answerScanOffers();
    await startServers();
    await makeSession();

    // First run: the plug-in inserted, the editor many times with edits, saves.
    await startArdour();
    await insertPlugin();
    x("key", "space"); // roll the transport
    let w = await openEditor();
    log("editor open", JSON.stringify(windowInfo(display, w.page)));
    shot("editor");
    for (let i = 0; i < cycles; ++i) {
        await workInEditor(w, i);
        const size = i % 3 === 0 ? [1500, 1000] : i % 3 === 1 ? [1100, 780] : [1300, 900];
        x("windowsize", w.top, ...size);
        await sleep(1500);
        if (i % 4 === 3) {
            x("windowminimize", w.top);
            await sleep(1000);
        }
        await closeEditor(w).catch(async () => { activate(w.top); await closeEditor(w); });
        w = await openEditor();
        if (i === Math.floor(cycles / 2)) { activate(mainWindow().id); x("key", "ctrl+s"); log("saved"); }
        log(`cycle ${i + 1}/${cycles}`);
    }
    shot("editor-last");
    activate(mainWindow().id);
    x("key", "ctrl+s");
    await sleep(2000);
    await closeEditor(w);
    await quitArdour({ expectDialog: false });

    // Reload: the saved session, the editor again, then the plug-in removed and quit unsaved.
    await startArdour();
    w = await openEditor();
    shot("reloaded");
    await workInEditor(w, 1);
    await closeEditor(w);
    const main = mainWindow();
    activate(mainWindow().id);
    x("mousemove", TRACK_NAME.x, TRACK_NAME.y, "click", 1);
    x("mousemove", PLUGIN_ENTRY.x, PLUGIN_ENTRY.y, "click", 1);
    await sleep(500);
    x("key", "Delete");
    await sleep(3000);
    shot("removed");
    await quitArdour({ expectDialog: true });
}

let stopAnswering = () => {};
try {
    await main();
} catch (error) {
    shot("failure");
    console.error(error);
    process.exitCode = 1;
} finally {
    stopAnswering();
    for (const p of ["ardour", "noise", "jackd", "openbox", "xvfb"]) await stop(procs[p]);
    if (procs.ardour) saveArdourOutput();
    log(`done in ${((Date.now() - started) / 60000).toFixed(1)} min`);
    reportSummary();
}
