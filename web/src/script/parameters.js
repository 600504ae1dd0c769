// The page's side of the plug-in's parameters: the choice vocabularies the model
// speaks, in the parameters' choice order, and each parameter's default in those
// terms. Everything here comes from the one parameter table.

import { PARAMETERS, CHOICES, PAGE_FILTER_Q, PAGE_RELAY_ORDER } from "../generated/parameter-table.js";

const SHAPES = CHOICES.shape;
const BAND_MODES = CHOICES.channelMode;
const TYPES = CHOICES.type;
const PHASES = CHOICES.phaseMode;
// The model counts slopes in dB per octave.
const SLOPES = CHOICES.slope.map(Number);
// The choice lists of the type, phase, slope, oversampling and AGC mode relays, in
// the parameters' choice order.
const __VarloTypes = TYPES;
const __VarloPhases = PHASES;
const __VarloSlopes = SLOPES;
const __VarloOs = CHOICES.oversampling;
const __VarloAgcModes = CHOICES.agcMode;

const VOCABULARIES = [SHAPES, BAND_MODES, TYPES, PHASES, SLOPES, __VarloOs, __VarloAgcModes];
const byId = new Map(PARAMETERS.map((p) => [p.id, p]));

function parameter(id) {
    const p = byId.get(id);
    if (!p) throw new Error("no parameter " + id);
    return p;
}

// The page's list for a choice parameter: the vocabulary whose texts are its choices.
function pageChoices(id) {
    const texts = parameter(id).choices.join("\n");
    const list = VOCABULARIES.find((v) => v.map(String).join("\n") === texts);
    if (!list) throw new Error("no page list for " + id);
    return list;
}

// A parameter's default as the model holds it: a number, a flag or a choice's text.
function parameterDefault(id) {
    const p = parameter(id);
    return p.kind === "choice" ? pageChoices(id)[p.def] : p.def;
}

export {
    PARAMETERS, PAGE_FILTER_Q, PAGE_RELAY_ORDER, SHAPES, BAND_MODES, TYPES, PHASES, SLOPES,
    __VarloTypes, __VarloPhases, __VarloSlopes, __VarloOs, __VarloAgcModes,
    parameter, pageChoices, parameterDefault
};
