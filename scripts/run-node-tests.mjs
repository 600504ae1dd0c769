// Runs every *.test.mjs file under tests/ with Node's built-in test runner.
import { readdirSync, statSync } from "node:fs";
import { join, relative } from "node:path";
import { spawnSync } from "node:child_process";
import { fileURLToPath } from "node:url";

const root = fileURLToPath(new URL("..", import.meta.url));

function collect(dir) {
    return readdirSync(dir).flatMap((name) => {
        if (name === "node_modules") return [];
        const path = join(dir, name);
        if (statSync(path).isDirectory()) return collect(path);
        return name.endsWith(".test.mjs") ? [relative(root, path)] : [];
    });
}

const files = collect(join(root, "tests")).sort();
if (files.length === 0) {
    console.error("no page tests found");
    process.exit(1);
}
const result = spawnSync(process.execPath, ["--test", "--test-concurrency=1", ...files], { cwd: root, stdio: "inherit" });
process.exit(result.status ?? 1);
