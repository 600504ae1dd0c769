// The plug-in's LV2 UI in jalv, as a user's host runs it: a virtual X display
// with a window manager (openbox), a JACK server on its dummy backend, a
// throw-away HOME holding a copy of the built bundle, and `jalv.gtk3 -d`, whose
// dump of the traffic between plug-in and UI is read as it comes.
//
//   const s = await startJalvSession({ screen, jalvArgs, homeFiles, windowManager });
//   await s.waitForPageReady()   drawn, and taking typed input (sets OUTPUT GAIN to
//                                1 dB and back to 0 dB to find out)
//   s.windows                    { jalv, plugin, page }: jalv's top-level, the editor's
//                                window inside it and the page's (the helper's) inside that
//   s.geometry(window)           { x, y, width, height, mapState } on screen
//   s.home                       the session's HOME (settings, presets under .config/Dorvane)
//   s.savedPresetNames()         names of the user presets saved under that home
//
// Real input (XTEST through xdotool), in pixels of the page's window:
//   s.click(x, y), s.drag([x0, y0], [x1, y1]), s.type("5"), s.key("Return", "space")
//   s.layout([selectors])        element boxes at the page window's current size
//   s.clickElement(selector), s.clickElementAndWaitForChange(selector)
//   s.resize(w, h), s.minimise(), s.restore(), s.activate()   jalv's window
//
// What shows and what is drawn, without the page's help:
//   s.capture(window)            { width, height, rgb } as the screen shows it
//   s.countFrames(ms, window)    drawings into the window (X DAMAGE) within ms
//   s.frameCounter(window)       a running count: count(), events, stop()
//   s.keyObserver()              key events that reach jalv's windows (not the page's)
//   s.inputFocus()               the X window with the keyboard focus
//
// Plug-in <-> UI traffic from jalv -d (see jalv-dump.mjs):
//   s.messages, s.mark(), s.messagesSince(mark, { direction, type, property })
//   s.waitForMessage({ since, direction: "toUi", property: "bypass", test, timeoutMs })
//
//   await s.stop()               ends jalv, JACK, openbox, Xvfb; answers jalv's exit
//
// Environment: VARLO_BUILD_DIR (the build tree, build/ by default),
// VARLO_HOSTS_DISPLAY (first X display number tried, 150), VARLO_JACK_PREFIX
// (JACK server names, "varlo"), VARLO_HOSTS_KEEP (keep the session's files).
import { cpSync, existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { findOnPath, run, sleep, start, stop, waitFor } from "./processes.mjs";
import { JalvDump } from "./jalv-dump.mjs";
import { pageBoxes } from "./page-layout.mjs";
import {
    buildDir, capture, countDamage, crop, distinctColours, damageCounter, descendants, hex, keyObserver, windowInfo, windowTree, xdotool, xprobe, xprop,
} from "./x11.mjs";

export const bundleDir = join(buildDir, "Varlo_artefacts/Release/LV2/Varlo.lv2");

// Programs a session runs. A machine without them cannot run these tests;
// scripts/packages.txt lists the packages that bring them.
export const REQUIRED_TOOLS = ["Xvfb", "openbox", "jackd", "jack_wait", "jalv.gtk3", "xdotool", "xwininfo", "xprop", "stdbuf", "cc"];

// Why the host tests cannot run here, or false when they can (node:test's skip
// option: null would still mark a test that ran as skipped). Only a missing
// program is a reason; a missing build is a failure of its own (startJalvSession).
export function hostTestsSkipReason() {
    const missing = REQUIRED_TOOLS.filter((t) => !findOnPath(t));
    if (missing.length === 0) return false;
    const reason = `host tests need ${missing.join(", ")} (scripts/setup.sh installs them)`;
    console.error("SKIPPED: " + reason);
    return reason;
}

export function pluginUri(bundle = bundleDir) {
    const manifest = readFileSync(join(bundle, "manifest.ttl"), "utf8");
    const m = /<([^>]+)>\s+a\s+lv2:Plugin\b/.exec(manifest);
    if (!m) throw new Error("no plug-in URI in " + join(bundle, "manifest.ttl"));
    return m[1];
}

// A display number nobody uses: VARLO_HOSTS_DISPLAY or 150 onwards.
async function startDisplay(screen) {
    const base = Number(process.env.VARLO_HOSTS_DISPLAY || 150);
    for (let n = base; n < base + 100; ++n) {
        if (existsSync(`/tmp/.X11-unix/X${n}`) || existsSync(`/tmp/.X${n}-lock`)) continue;
        const xvfb = start("Xvfb", [`:${n}`, "-screen", "0", screen, "-nolisten", "tcp", "-noreset"]);
        // Another program may have taken the number meanwhile: the lock names the server.
        const ours = () => {
            try {
                return Number(readFileSync(`/tmp/.X${n}-lock`, "latin1").trim()) === xvfb.pid;
            } catch {
                return false;
            }
        };
        const up = await waitFor(() => xvfb.exit !== null ? "ended" : existsSync(`/tmp/.X11-unix/X${n}`) && ours() && "up",
            { timeoutMs: 60000, what: `Xvfb on :${n}` }).catch(() => "slow");
        if (up === "up") return { display: `:${n}`, xvfb };
        await stop(xvfb, { graceMs: 2000 });
    }
    throw new Error("no free X display for Xvfb");
}

/**
 * Starts a session and waits until the page's window is embedded in jalv's.
 * options:
 *   screen      Xvfb's screen, "1600x1100x24"
 *   jalvArgs    more arguments for jalv.gtk3 (before the URI), e.g. ["-p", presetUri]
 *   homeFiles   { "relative/path": contents } written into HOME first (settings, presets)
 *   bundle      the LV2 bundle to copy (the build's by default)
 *   windowManager  false runs no window manager
 *   jalvEnv     more environment for jalv and what it starts (a preloaded sanitizer runtime)
 */
export async function startJalvSession(options = {}) {
    const { screen = "1600x1100x24", jalvArgs = [], homeFiles = {}, bundle = bundleDir, windowManager = true, jalvEnv = {} } = options;
    if (!existsSync(join(bundle, "manifest.ttl")))
        throw new Error(`no built LV2 bundle at ${bundle}: build first (scripts/build.sh)`);

    const uri = pluginUri(bundle);
    const dir = mkdtempSync(join(tmpdir(), "varlo-hosts-"));
    const home = join(dir, "home");
    const lv2 = join(home, ".lv2");
    mkdirSync(lv2, { recursive: true });
    cpSync(bundle, join(lv2, "Varlo.lv2"), { recursive: true });
    for (const [path, contents] of Object.entries(homeFiles)) {
        mkdirSync(dirname(join(home, path)), { recursive: true });
        writeFileSync(join(home, path), contents);
    }

    const session = new JalvSession({ dir, home, uri });
    try {
        await session.startAll({ screen, jalvArgs, windowManager, jalvEnv });
    } catch (error) {
        const logs = session.logs();
        await session.stop();
        error.message += "\n" + logs;
        throw error;
    }
    return session;
}

class JalvSession {
    constructor({ dir, home, uri }) {
        this.dir = dir;
        this.home = home;
        this.uri = uri;
        this.dump = new JalvDump(uri);
        this.windows = null;
        this.procs = {};
        this.boxes = new Map(); // page element boxes by window size and selector
    }

    get messages() { return this.dump.messages; }
    get display() { return this.env.DISPLAY; }

    async startAll({ screen, jalvArgs, windowManager, jalvEnv }) {
        const { display, xvfb } = await startDisplay(screen);
        this.procs.xvfb = xvfb;
        // JACK keeps the servers of the whole machine in one table of eight, and a
        // server that was killed keeps its place there until a server of the same
        // name starts. Named after the display, which no live session shares, a
        // session's server takes back what an earlier one on that display left.
        this.jackName = `${process.env.VARLO_JACK_PREFIX || "varlo"}-x${display.slice(1)}`;
        this.env = {
            ...process.env,
            DISPLAY: display,
            HOME: this.home,
            XDG_CONFIG_HOME: join(this.home, ".config"),
            XDG_DATA_HOME: join(this.home, ".local/share"),
            XDG_CACHE_HOME: join(this.home, ".cache"),
            XDG_RUNTIME_DIR: this.dir,
            LV2_PATH: join(this.home, ".lv2"),
            JACK_DEFAULT_SERVER: this.jackName,
            JACK_NO_AUDIO_RESERVATION: "1",
            GDK_BACKEND: "x11",
            NO_AT_BRIDGE: "1",
        };
        delete this.env.WAYLAND_DISPLAY;
        delete this.env.DBUS_SESSION_BUS_ADDRESS;

        if (windowManager) {
            this.procs.openbox = start("openbox", [], { env: this.env });
            await waitFor(() => this.procs.openbox.exit !== null || xprop(display, this.rootId(), "_NET_SUPPORTING_WM_CHECK")?.includes("window id"),
                { timeoutMs: 60000, what: "openbox to manage the display" });
            if (this.procs.openbox.exit !== null) throw new Error("openbox ended: " + this.procs.openbox.stderr);
        }

        this.procs.jackd = start("jackd", ["--no-realtime", "-n", this.jackName, "-d", "dummy", "-r", "48000", "-p", "512"], { env: this.env });
        // Polled, not waited for in one call, so that a server that gave up (its
        // table full) is seen with what it said.
        await waitFor(() => {
            if (this.procs.jackd.exit !== null) throw new Error("jackd ended: " + this.procs.jackd.stderr.slice(-2000));
            return run("jack_wait", ["-c", "-s", this.jackName], { env: this.env, allowFailure: true }).stdout?.trim() === "running";
        }, { timeoutMs: 60000, intervalMs: 250, what: `the JACK server ${this.jackName}` });

        this.procs.jalv = start("stdbuf", ["-oL", "-eL", "jalv.gtk3", "-d", ...jalvArgs, this.uri], {
            env: { ...this.env, ...jalvEnv },
            onLine: (line, stream) => { if (stream === "stdout") this.dump.feed(line); },
        });
        this.windows = await waitFor(() => {
            if (this.procs.jalv.exit !== null) throw new Error("jalv ended before its window showed");
            return this.findWindows();
        }, { timeoutMs: 180000, intervalMs: 250, what: "jalv's window with the page embedded" });
    }

    rootId() {
        const m = /xwininfo: Window id: (0x[0-9a-f]+)/.exec(run("xwininfo", ["-root"], { env: this.env }).stdout);
        return parseInt(m[1], 16);
    }

    // jalv's top-level, the editor inside it and the page's window inside that, once
    // the page's window is embedded and has its size.
    findWindows() {
        const nodes = windowTree(this.display);
        for (const top of nodes.filter((n) => n.className === "jalv.gtk3" && n.width > 10 && n.height > 10)) {
            const page = descendants(top).find((n) => n.className === "varlo-webview-helper" && n.width > 1 && n.height > 1);
            // The page's window sits in the embedding window that JUCE's editor window holds.
            const plugin = page?.parent?.parent;
            if (!page || !plugin) continue;
            const info = windowInfo(this.display, page.id);
            if (info?.mapState !== "IsViewable") continue;
            return { jalv: top.id, plugin: plugin.id, page: page.id };
        }
        return null;
    }

    // Screen position, size and map state of a window (the page's by default).
    geometry(window = this.windows.page) {
        return windowInfo(this.display, window);
    }

    alive() {
        return this.procs.jalv?.exit === null;
    }

    // ------------------------------------------------------------ real input

    // A click at (x, y) in a window's pixels (the page's by default).
    async click(x, y, { window = this.windows.page, button = 1 } = {}) {
        xdotool(this.display, ["mousemove", "--window", String(window), String(Math.round(x)), String(Math.round(y))]);
        xdotool(this.display, ["click", String(button)]);
    }

    async drag(from, to, { window = this.windows.page, steps = 10 } = {}) {
        const at = (p) => ["mousemove", "--window", String(window), String(Math.round(p[0])), String(Math.round(p[1]))];
        xdotool(this.display, at(from));
        xdotool(this.display, ["mousedown", "1"]);
        for (let i = 1; i <= steps; ++i) {
            const t = i / steps;
            xdotool(this.display, at([from[0] + (to[0] - from[0]) * t, from[1] + (to[1] - from[1]) * t]));
        }
        xdotool(this.display, ["mouseup", "1"]);
    }

    // Boxes of page elements in the page window's pixels, at its current size
    // (see page-layout.mjs): { selector: { x, y, width, height, cx, cy } }.
    // setup: a script that brings the page to the state the boxes are wanted in
    // (it runs in the layout's copy of the page only).
    async layout(selectors, { setup = null } = {}) {
        const { width, height } = this.geometry();
        const key = (selector) => `${width}x${height} ${setup ?? ""} ${selector}`;
        const missing = selectors.filter((selector) => !this.boxes.has(key(selector)));
        if (missing.length) {
            const found = await pageBoxes(missing, { width, height, setup });
            for (const selector of missing) this.boxes.set(key(selector), found[selector]);
        }
        return Object.fromEntries(selectors.map((selector) => [selector, this.boxes.get(key(selector))]));
    }

    // A click in the middle of a page element.
    async clickElement(selector, { setup = null } = {}) {
        const box = (await this.layout([selector], { setup }))[selector];
        await this.click(box.cx, box.cy);
        return box;
    }

    // A click in the middle of a page element, then a wait until the element
    // looks different (a field shows its focus and selection): the page has
    // taken the click before anything is typed. WebKit hands a busy page its
    // key events and its mouse events in queues of their own.
    async clickElementAndWaitForChange(selector, { timeoutMs = 60000, setup = null } = {}) {
        const box = (await this.layout([selector], { setup }))[selector];
        const before = crop(this.capture(), box).rgb;
        await this.click(box.cx, box.cy);
        await waitFor(() => !crop(this.capture(), box).rgb.equals(before),
            { timeoutMs, intervalMs: 100, what: `${selector} to show the click` });
        return box;
    }

    // The pixels of `box` once they stay the same over `apartMs` (longer than the
    // page's colour transitions: two captures in a row can both catch the middle
    // of one on a busy machine, where no frame came between), and differ from
    // `differentFrom` when given.
    async waitForSettledCrop(box, { apartMs = 1000, differentFrom = null, timeoutMs = 60000, what = "the pixels to settle" } = {}) {
        return waitFor(async () => {
            const a = crop(this.capture(), box).rgb;
            if (differentFrom && a.equals(differentFrom)) return false;
            await sleep(apartMs);
            return a.equals(crop(this.capture(), box).rgb) && a;
        }, { timeoutMs, what });
    }

    // Until the page's face is on screen (many colours, not the blank background).
    async waitForPageDrawn({ timeoutMs = 180000 } = {}) {
        await waitFor(() => distinctColours(this.capture()) > 200, { timeoutMs, intervalMs: 500, what: "the page to draw" });
    }

    // Until the page takes input: drawn, and its open-restore over (it sends
    // nothing before), shown by a value typed into OUTPUT GAIN reaching the
    // plug-in. The gain is set back to 0 dB after.
    async waitForPageReady({ timeoutMs = 240000 } = {}) {
        await this.waitForPageDrawn({ timeoutMs });
        const typeGain = async (text, value, waitMs) => {
            const mark = this.mark();
            await this.clickElementAndWaitForChange("#outGainInput", { timeoutMs: waitMs });
            await this.type(text);
            await this.key("Return");
            await this.waitForMessage({ since: mark, direction: "toUi", property: "output_gain", test: (m) => m.value === value, timeoutMs: waitMs });
        };
        await waitFor(() => typeGain("1", 1, 10000).then(() => true, () => false),
            { timeoutMs, intervalMs: 500, what: "the page to take a typed value" });
        await typeGain("0", 0, 60000);
    }

    // Typed into whatever has the keyboard focus, as a user types.
    async type(text, { delayMs = 60 } = {}) {
        xdotool(this.display, ["type", "--delay", String(delayMs), "--", text]);
    }

    // Key names as X knows them: "Return", "space", "ctrl+a".
    async key(...names) {
        xdotool(this.display, ["key", "--delay", "60", ...names]);
    }

    // ------------------------------------------------------------ the host's window

    async resize(width, height) {
        xdotool(this.display, ["windowsize", String(this.windows.jalv), String(width), String(height)]);
    }

    async minimise() {
        xdotool(this.display, ["windowminimize", String(this.windows.jalv)]);
        await waitFor(() => this.geometry(this.windows.jalv)?.mapState !== "IsViewable", { timeoutMs: 30000, what: "jalv's window to be minimised" });
    }

    async restore() {
        xdotool(this.display, ["windowactivate", String(this.windows.jalv)]);
        await waitFor(() => this.geometry(this.windows.jalv)?.mapState === "IsViewable", { timeoutMs: 30000, what: "jalv's window to be shown again" });
    }

    async activate() {
        xdotool(this.display, ["windowactivate", "--sync", String(this.windows.jalv)]);
    }

    // The window that has X's input focus.
    // The names of the user presets saved in this session's home, as the preset store wrote them.
    savedPresetNames() {
        const presets = join(this.home, ".config/Dorvane/Varlo/Presets");
        return existsSync(presets) ? readdirSync(presets).map((f) => JSON.parse(readFileSync(join(presets, f), "utf8")).name) : [];
    }

    inputFocus() {
        return parseInt(run(xprobe(), ["focus"], { env: this.env }).stdout, 16);
    }

    // ------------------------------------------------------------ what shows and what is drawn

    // The pixels of a window as the screen shows them: { width, height, rgb }.
    capture(window = this.windows.page) {
        return capture(this.display, window);
    }

    // How often a window (the page's by default) was drawn into within ms.
    countFrames(ms, window = this.windows.page) {
        return countDamage(this.display, window, ms);
    }

    // A counter of drawings into a window, running until stop().
    frameCounter(window = this.windows.page) {
        return damageCounter(this.display, window);
    }

    // Key events X delivers to the host: to jalv's windows and the editor's,
    // but not to the page's (by default).
    keyObserver(windows = [this.windows.jalv], excluded = [this.windows.page]) {
        return keyObserver(this.display, windows, excluded);
    }

    // ------------------------------------------------------------ plug-in <-> UI traffic

    // Index of the next message; messagesSince(mark) gives what came after it.
    mark() {
        return this.dump.messages.length;
    }

    messagesSince(mark, filter = {}) {
        return this.dump.messages.slice(mark).filter((m) =>
            (!filter.direction || m.direction === filter.direction)
            && (!filter.type || m.type === filter.type)
            && (!filter.property || m.property === filter.property));
    }

    // Waits for a message after `since` that matches filter and, if given, test(message).
    async waitForMessage({ since = 0, timeoutMs = 60000, test, ...filter } = {}) {
        return waitFor(() => this.messagesSince(since, filter).find((m) => !test || test(m)),
            { timeoutMs, what: () => `a jalv message ${JSON.stringify(filter)}; last ones:\n${this.recentMessages()}` });
    }

    recentMessages(n = 8) {
        return this.dump.messages.slice(-n).map((m) => `  ${m.direction} ${m.type} ${m.property ?? ""} ${m.value ?? ""}`).join("\n");
    }

    // ------------------------------------------------------------ the end

    logs() {
        const tail = (s) => (s || "").split("\n").slice(-25).join("\n");
        return Object.entries(this.procs).map(([name, p]) => p && `--- ${name} (${p.exit ? JSON.stringify(p.exit) : "running"})\n${tail(p.stderr)}`)
            .filter(Boolean).join("\n");
    }

    // Ends jalv (as its window's close would), then JACK, the window manager and
    // the display; answers how jalv ended.
    async stop() {
        const jalvExit = await stop(this.procs.jalv, { graceMs: 20000 });
        await stop(this.procs.jackd);
        await stop(this.procs.openbox);
        await stop(this.procs.xvfb);
        if (!process.env.VARLO_HOSTS_KEEP) rmSync(this.dir, { recursive: true, force: true });
        return jalvExit;
    }
}

export { sleep, waitFor, hex };
