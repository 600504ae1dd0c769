// How far the page falls behind a user typing 30 characters a second in jalv
// under Xvfb: a preset name is typed into the preset manager's name field, then
// Return saves it; the time from the Return sent until the preset's file is
// written, against the same for a one-character name. Prints the figures; not a test.
//   node bench/host/typing-lag.mjs [rounds]
import { sleep, startJalvSession } from "../../tests/hosts/support/jalv-session.mjs";

const rounds = Number(process.argv[2]) || 3;
const charactersPerSecond = 30;

const s = await startJalvSession();
try {
    await s.waitForPageReady();
    const saved = () => s.savedPresetNames();
    const openManager = "document.getElementById('presetDisplay').click()";
    await s.clickElementAndWaitForChange("#presetDisplay");

    async function saveAfterTyping(name) {
        await s.clickElementAndWaitForChange("#presetNameInput", { setup: openManager });
        await s.key("ctrl+a", "BackSpace");
        await sleep(500);
        const t0 = Date.now();
        await s.type(name, { delayMs: Math.round(1000 / charactersPerSecond) });
        const typing = Date.now() - t0;
        await s.key("Return");
        const sent = Date.now();
        while (!saved().includes(name)) {
            if (Date.now() - sent > 60000) throw new Error(`"${name}" was never saved`);
            await sleep(10);
        }
        return { typing, lag: Date.now() - sent };
    }

    for (let r = 0; r < rounds; ++r) {
        const short = await saveAfterTyping(`k${r}`);
        const long = await saveAfterTyping(`typed at speed ${r} abcdefghijklm`.slice(0, 30));
        console.log(`one character: saved ${short.lag} ms after Return; 30 characters typed in ${long.typing} ms (${(30000 / long.typing).toFixed(0)}/s): saved ${long.lag} ms after Return`);
    }
} finally {
    await s.stop();
}
