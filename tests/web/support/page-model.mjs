// Loads the page's document-free code (the regions between the "<pure>" marks of
// the page script, in page order) out of the built page file, into a fresh node:vm context.
import { readFileSync } from "node:fs";
import vm from "node:vm";
import { fileURLToPath } from "node:url";

export const pageFile = fileURLToPath(new URL("../../../web/varlo-webview.html", import.meta.url));

export function pureRegion(html = readFileSync(pageFile, "utf8")) {
    const script = /<script id="varlo-page-script">([\s\S]*?)<\/script>/.exec(html);
    if (!script) throw new Error("page script not found");
    const regions = [...script[1].matchAll(/\/\/ <pure>[^\n]*\n([\s\S]*?)\/\/ <\/pure>/g)].map((m) => m[1]);
    if (regions.length === 0) throw new Error("document-free region not found");
    return regions.join("\n");
}

// Returns evaluate(expr): runs an expression inside the page scope.
export function loadPageModel({ reducedMotion = false } = {}) {
    const sandbox = {
        performance: { now: () => 0 },
        matchMedia: () => ({ matches: reducedMotion }),
    };
    sandbox.window = sandbox;
    const context = vm.createContext(sandbox);
    vm.runInContext('"use strict";\n' + pureRegion(), context, { filename: "varlo-webview.html#pure" });
    return (expr) => vm.runInContext(expr, context);
}
