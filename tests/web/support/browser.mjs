// Debian's chromium through playwright-core, headless, with a fresh profile and
// reduced motion so every frame is drawn on demand.
import { chromium } from "playwright-core";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { startServer } from "./server.mjs";

export const ARGS = ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
    "--disable-background-networking", "--disable-component-update", "--disable-sync"];

// How long a launch, a load or a wait for the page may take before it counts as
// failed: far more than a busy machine needs (Playwright's own 30 s is not).
export const GENEROUS_MS = 180000;

// Boxes that must never move or change size when only texts, states or fonts change.
export const STILL_BOXES = ".tile, .card, .stepper, .step-btn, .step-val, .pill, #presetDisplay, .vf-well, .vf-input, #brandCredits, .capsule, .zoom-btn, #osSel, .gr, .dyn-grid, input[type=range]";

// Resolves after the page's next animation frame and the tasks queued in it.
export function nextFrame(page) {
    return page.evaluate(() => new Promise((res) => requestAnimationFrame(() => setTimeout(res, 0))));
}

export async function openPage({ width = 1280, height = 943, reducedMotion = "reduce", deviceScaleFactor = 1, holdFonts = false } = {}) {
    const server = await startServer({ holdFonts });
    const profile = mkdtempSync(join(tmpdir(), "varlo-chromium-"));
    let context = null;
    const close = async () => {
        await context?.close();
        await server.close();
        rmSync(profile, { recursive: true, force: true });
    };
    try {
        context = await chromium.launchPersistentContext(profile, {
            executablePath: "/usr/bin/chromium",
            headless: true,
            args: ARGS,
            viewport: { width, height },
            deviceScaleFactor,
            reducedMotion,
            timeout: GENEROUS_MS,
        });
        context.setDefaultTimeout(GENEROUS_MS);
        const page = context.pages()[0] || await context.newPage();
        const errors = [];
        page.on("pageerror", (e) => errors.push(String(e)));
        await page.goto(server.url, { waitUntil: holdFonts ? "domcontentloaded" : "load" });
        await page.waitForFunction(() => window.__VarloLoadMarks && window.__VarloLoadMarks.tInitEnd !== undefined);
        if (!holdFonts) await page.evaluate(() => document.fonts.ready);
        return { page, server, errors, close };
    } catch (e) {
        // a failed start leaves no browser or server behind to keep the test run alive
        server.release();
        await close().catch(() => {});
        throw e;
    }
}
