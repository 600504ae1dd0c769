// Rewrites the face's reference screenshots (tests/web/screenshots/) after an
// intended change of the page. Never run by the tests:  npm run update:screenshots
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { openPage } from "./support/browser.mjs";
import { referenceDir, takeScreenshots } from "./support/screenshots.mjs";

const s = await openPage();
try {
    mkdirSync(referenceDir, { recursive: true });
    for (const { name, png } of await takeScreenshots(s.page)) {
        writeFileSync(join(referenceDir, name), png);
        console.log("wrote", join(referenceDir, name));
    }
    if (s.errors.length) throw new Error("page errors: " + s.errors.join("; "));
} finally {
    await s.close();
}
