// An LV2 preset of the plug-in's own, as a host lists and loads it: a bundle
// whose state holds a saved plug-in state (the block getStateInformation writes)
// in the text form JUCE's LV2 client stores and reads back.

// The plug-in state block: "VC2!", the XML text's length (32-bit little endian),
// the text and a NUL.
export function stateBlock({ selection = { index: -1, name: "" }, params = {} }) {
    const attr = (v) => String(v).replace(/&/g, "&amp;").replace(/"/g, "&quot;").replace(/</g, "&lt;");
    const children = Object.entries(params).map(([id, v]) => `<PARAM id="${attr(id)}" value="${attr(v)}"/>`).join("");
    const xml = `<?xml version="1.0" encoding="UTF-8"?> <PARAMETERS varlo_state_version="3" varlo_preset_index="${selection.index}"`
        + ` varlo_preset_name="${attr(selection.name)}">${children}</PARAMETERS>`;
    const text = Buffer.from(xml, "utf8");
    const header = Buffer.alloc(8);
    header.write("VC2!", 0, "latin1");
    header.writeUInt32LE(text.length, 4);
    return Buffer.concat([header, text, Buffer.from([0])]);
}

// JUCE's MemoryBlock::toBase64Encoding: the byte count, ".", then the bits in
// little-endian order, six at a time, as characters of its own table.
const TABLE = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";

export function juceBase64(bytes) {
    const chars = Math.floor((bytes.length * 8 + 5) / 6);
    let out = String(bytes.length) + ".";
    for (let i = 0; i < chars; ++i) {
        let v = 0;
        for (let b = 0; b < 6; ++b) {
            const bit = i * 6 + b;
            const byte = bit >> 3;
            if (byte < bytes.length && (bytes[byte] >> (bit & 7)) & 1) v |= 1 << b;
        }
        out += TABLE[v];
    }
    return out;
}

// The bytes of a juceBase64 text.
export function fromJuceBase64(text) {
    const dot = text.indexOf(".");
    const size = Number(text.slice(0, dot)), chars = text.slice(dot + 1);
    const out = Buffer.alloc(size);
    for (let i = 0; i < chars.length; ++i) {
        const v = TABLE.indexOf(chars[i]);
        for (let b = 0; b < 6; ++b) {
            const bit = i * 6 + b, byte = bit >> 3;
            if (byte < size && (v >> b) & 1) out[byte] |= 1 << (bit & 7);
        }
    }
    return out;
}

// The parameter values in a saved state's Turtle (a preset or a host's saved
// state): { id: number }.
export function stateParamsFromTurtle(ttl) {
    const m = /:StateString>\s+"([^"]+)"/.exec(ttl);
    if (!m) throw new Error("no plug-in state string in the Turtle");
    const xml = fromJuceBase64(m[1]).subarray(8).toString("utf8");
    return Object.fromEntries([...xml.matchAll(/<PARAM id="([^"]+)" value="([^"]+)"\/>/g)].map(([, id, v]) => [id, Number(v)]));
}

// The files of a bundle `name`.lv2 holding one preset of the plug-in `uri`, as
// { path under HOME: contents } (startJalvSession's homeFiles).
export function presetBundleFiles(uri, name, label, state) {
    const prefixes = "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
        + "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n@prefix state: <http://lv2plug.in/ns/ext/state#> .\n\n";
    const dir = `.lv2/${name}.lv2/`;
    return {
        [dir + "manifest.ttl"]: prefixes + `<${name}.ttl>\n\ta pset:Preset ;\n\tlv2:appliesTo <${uri}> ;\n\trdfs:seeAlso <${name}.ttl> .\n`,
        [dir + name + ".ttl"]: prefixes + `<>\n\ta pset:Preset ;\n\tlv2:appliesTo <${uri}> ;\n\trdfs:label "${label}" ;\n`
            + `\tstate:state [\n\t\t<${uri}:StateString> "${juceBase64(stateBlock(state))}"\n\t] .\n`,
    };
}
