// Debian's chromium through playwright-core, headless, with a fresh profile and
// reduced motion so every frame is drawn on demand.
import { chromium } from "playwright-core";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { startServer } from "./server.mjs";

const ARGS = ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
    "--disable-background-networking", "--disable-component-update", "--disable-sync"];

export async function openPage({ width = 1280, height = 943, reducedMotion = "reduce", deviceScaleFactor = 1, holdFonts = false } = {}) {
    const server = await startServer({ holdFonts });
    const profile = mkdtempSync(join(tmpdir(), "varlo-chromium-"));
    const context = await chromium.launchPersistentContext(profile, {
        executablePath: "/usr/bin/chromium",
        headless: true,
        args: ARGS,
        viewport: { width, height },
        deviceScaleFactor,
        reducedMotion,
    });
    const page = context.pages()[0] || await context.newPage();
    const errors = [];
    page.on("pageerror", (e) => errors.push(String(e)));
    await page.goto(server.url, { waitUntil: holdFonts ? "domcontentloaded" : "load" });
    await page.waitForFunction(() => window.__VarloLoadMarks && window.__VarloLoadMarks.tInitEnd !== undefined);
    if (!holdFonts) await page.evaluate(() => document.fonts.ready);
    return {
        page, server, errors,
        async close() {
            await context.close();
            await server.close();
            rmSync(profile, { recursive: true, force: true });
        },
    };
}
