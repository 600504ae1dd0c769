// The page script: its modules in the order they set the page up.

import "./load-marks.js";
import "./shell.js";
import "./face.js";
import "./analyser.js";
import "./frames.js";
import "./bridge.js";
import "./widgets.js";
import "./controls.js";
import "./select-list.js";
import "./nodes.js";
import "./preset-manager.js";
import "./start.js";
