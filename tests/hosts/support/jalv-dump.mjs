// Reads what `jalv -d` prints about the traffic between the plug-in and its UI:
//
//   ## UI => Plugin (56 bytes) ##
//   []
//   	a patch:Set ;
//   	patch:property <https://example.com/plugin:bypass> ;
//   	patch:value "1.0"^^xsd:float .
//
// into messages { seq, direction ("toPlugin" | "toUi"), type ("patch:Set",
// "state:StateChanged", ...),
// property (the parameter ID, without the plug-in's URI), value (a number when
// it is one), text (the block as printed) }.
const header = /^## (UI => Plugin|Plugin => UI) \((\d+) bytes\) ##\s*$/;
// jalv writes a type whose vocabulary it has no prefix for as a full URI.
const prefixes = { "http://lv2plug.in/ns/ext/state#": "state:", "http://lv2plug.in/ns/ext/patch#": "patch:" };
function shortType(name) {
    const uri = /^<(.*)>$/.exec(name);
    if (!uri) return name;
    const known = Object.keys(prefixes).find((ns) => uri[1].startsWith(ns));
    return known ? prefixes[known] + uri[1].slice(known.length) : uri[1];
}
const otherHeader = /^## .* ##\s*$/;

export class JalvDump {
    constructor(pluginUri) {
        this.prefix = pluginUri + ":";
        this.messages = [];
        this.current = null;
    }

    feed(line) {
        const m = header.exec(line);
        if (m || otherHeader.test(line)) {
            this.finish();
            if (m) this.current = { direction: m[1] === "UI => Plugin" ? "toPlugin" : "toUi", bytes: +m[2], lines: [] };
            return;
        }
        if (!this.current) return;
        this.current.lines.push(line);
        // A Turtle description ends with " ." on its last line.
        if (/\s\.\s*$/.test(line)) this.finish();
    }

    finish() {
        const block = this.current;
        this.current = null;
        if (!block) return;
        const text = block.lines.join("\n");
        const type = /\ba\s+([\w:]+|<[^>]*>)/.exec(text);
        const property = /patch:property\s+<([^>]*)>/.exec(text);
        const value = /patch:value\s+("([^"]*)"(?:\^\^[\w:]+)?|[-+0-9.eE]+|true|false)/.exec(text);
        let parsed = null;
        if (value) {
            const raw = value[2] ?? value[1];
            parsed = raw === "true" ? 1 : raw === "false" ? 0 : Number(raw);
            if (Number.isNaN(parsed)) parsed = raw;
        }
        const uri = property ? property[1] : null;
        this.messages.push({
            seq: this.messages.length,
            direction: block.direction,
            type: type ? shortType(type[1]) : null,
            property: uri && uri.startsWith(this.prefix) ? uri.slice(this.prefix.length) : uri,
            value: parsed,
            text,
        });
    }
}

// The patch:Set messages for one parameter in one direction.
export function sets(messages, property, direction) {
    return messages.filter((m) => m.type === "patch:Set" && m.property === property && (!direction || m.direction === direction));
}
