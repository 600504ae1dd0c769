// A node drag as the host benches make it, in whatever host shows the editor:
// the curves dragged on, where a band's node sits in the page's window, the
// drag itself (the pointer moved every 10 ms by one xdotool run) and what it
// cost: drawings into the page's window a second, pointer moves a second, CPU
// of the host's process tree and the pixels drawn per drawing.
import { openPage } from "../../tests/web/support/browser.mjs";
import { processTree, sleep, start } from "../../tests/hosts/support/processes.mjs";
import { damageCounter, drawnRectangles, xdotool } from "../../tests/hosts/support/x11.mjs";

const ticksPerSecond = 100; // USER_HZ on Linux

// The curve a session starts with, and the band whose node is dragged. With
// band I at +12 dB and band II at +6 dB near 80-100 Hz the curve runs above the
// plot there and hides those two nodes: band III's is dragged.
export const DRAGS = [
    { name: "default", what: "node drag, default curve", params: null, band: 1 },
    { name: "heavy", what: "node drag, heavy curve", params: { band1_gain: 12, band1_freq: 80, band2_gain: 6, band2_freq: 100 }, band: 2 },
];

// CPU per process name of a process tree in % of one core, from cpuSnapshot to cpuSince.
export function cpuSnapshot(rootPid) {
    return { rootPid, t0: Date.now(), before: new Map(processTree(rootPid).map((p) => [p.pid, p])) };
}

export function cpuSince({ rootPid, t0, before }) {
    const elapsed = (Date.now() - t0) / 1000;
    const byName = {};
    let total = 0;
    for (const p of processTree(rootPid)) {
        const used = (p.ticks - (before.get(p.pid)?.ticks ?? 0)) / ticksPerSecond / elapsed * 100;
        byName[p.comm] = (byName[p.comm] || 0) + used;
        total += used;
    }
    return { total, byName };
}

// Where a band's node sits in a page window of that size, from the same page
// laid out in Chromium with the same values.
export async function nodePosition(width, height, params, band) {
    const h = await openPage({ width, height });
    try {
        return await h.page.evaluate(({ params, band }) => {
            const T = window.__VarloTest;
            for (const [id, v] of Object.entries(params || {})) T.setRelayModel(id, v);
            const f = T.getBands()[band].freq;
            const r = document.getElementById("analyzer").getBoundingClientRect(), s = T.currentScale();
            return { x: r.left + T.freqToX(f) * s, y: r.top + T.dbToY(T.totalDb(f)) * s, scale: s };
        }, { params, band });
    } finally {
        await h.close();
    }
}

// Drags a node up and down for `seconds`: one xdotool run moves the pointer
// every 10 ms (starting a program per step would be the bottleneck). Answers
// the CPU of rootPid's tree meanwhile, drawings and pointer moves a second,
// and the area of the rectangles drawn into the page's window per drawing
// (WebKit draws one box round all that changed in a frame).
export async function dragRate({ display, env, page, rootPid, node, seconds }) {
    const counter = await damageCounter(display, page);
    const rects = await drawnRectangles(display, page);
    const at = (y) => ["mousemove", "--window", String(page), String(Math.round(node.x)), String(Math.round(y))];
    const moves = seconds * 100;
    const chain = [];
    for (let i = 1; i <= moves; i++) chain.push(...at(node.y - 120 * Math.sin(i * 0.02) * node.scale), "sleep", "0.01");
    xdotool(display, at(node.y));
    xdotool(display, ["mousedown", "1"]);
    await sleep(1000); // the press (the band soloed, the other cards dimmed) drawn
    const c0 = counter.count(), r0 = rects.count(), cpu = cpuSnapshot(rootPid);
    await start("xdotool", chain, { env: { ...env, DISPLAY: display } }).ended;
    await sleep(200);
    const used = cpuSince(cpu);
    const frames = counter.count() - c0, drawn = rects.events.slice(r0);
    const elapsed = (Date.now() - cpu.t0) / 1000;
    // Released where it was pressed: the node is back in its place for the next drag.
    xdotool(display, at(node.y));
    await sleep(300);
    xdotool(display, ["mouseup", "1"]);
    await counter.stop();
    await rects.stop();
    const area = drawn.reduce((a, r) => a + r.width * r.height, 0) / Math.max(1, frames);
    return { ...used, framesPerSecond: frames / elapsed, movesPerSecond: moves / elapsed, areaPerDrawing: area };
}

// One line of CPU and drawings; `host` names the host's own process, whose
// share (with the plug-in's audio) is left out of the web view's.
export function report(what, r, host) {
    const parts = Object.entries(r.byName).filter(([, v]) => v >= 0.05).sort((a, b) => b[1] - a[1])
        .map(([k, v]) => `${k} ${v.toFixed(1)}%`).join(", ");
    const webView = r.total - (r.byName[host] || 0);
    console.log(`${what.padEnd(28)} total ${r.total.toFixed(1).padStart(6)}% of one core, web view ${webView.toFixed(1).padStart(6)}%, ${r.framesPerSecond.toFixed(1).padStart(5)} drawings/s  (${parts})`);
}

export function reportDrag(what, r, host) {
    report(what, r, host);
    console.log(`${"".padEnd(28)} for ${r.movesPerSecond.toFixed(0)} pointer moves/s, ${Math.round(r.areaPerDrawing / 1000)} thousand pixels drawn per drawing`);
}
