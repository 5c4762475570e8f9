// Loads an exported skeleton and its atlas into a real DragonBones runtime and
// writes what the runtime made of them: every bone's world transform, every
// slot in drawing order with the four corners of its picture in armature
// units, and the armature's actions; then, for each move asked for, where the
// bones went once a bone (an IK target) was moved to a point.
//
// Two runtimes, chosen with --engine:
//   cocos  @cocos/dragonbones-js, with the smallest stand-ins that satisfy it:
//          a factory, a texture atlas, a slot that only remembers where it
//          would draw, and an armature proxy that ignores events.
//   pixi   DragonBonesJS 5.7 with its PixiJS 4 adapter, as bundled in
//          @eva/plugin-renderer-dragonbone: its own factory, slots and
//          armature display over real PixiJS sprites. Only the browser
//          globals PixiJS touches when it loads are stood in for.
//
//   node check-runtime.mjs --runtime DIR --skeleton FILE --atlas FILE --out FILE
//                          [--engine cocos|pixi] [--moves FILE]
//
// DIR holds node_modules with the runtimes. --moves names a JSON list of
// {"bone": NAME, "x": X, "y": Y}: each move puts that bone at (X, Y) in
// armature units, starting from the loaded pose. The result is JSON in FILE;
// the exit status is 0 when the runtime built the armature, 2 when it refused.

import { readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';
import { pathToFileURL } from 'node:url';

const options = {};
for (let i = 2; i + 1 < process.argv.length; i += 2)
    options[process.argv[i].replace(/^--/, '')] = process.argv[i + 1];

for (const required of ['runtime', 'skeleton', 'atlas', 'out']) {
    if (!options[required]) {
        console.error(`check-runtime: --${required} is missing`);
        process.exit(64);
    }
}

const engineName = options.engine || 'cocos';

if (engineName !== 'cocos' && engineName !== 'pixi') {
    console.error(`check-runtime: --engine ${engineName}: not cocos or pixi`);
    process.exit(64);
}

// Whatever the runtime complains about goes into the result: a complaint is
// a fault of the files even when the armature builds.
const warnings = [];
console.warn = (...words) => warnings.push(words.join(' '));
console.info = () => {};
console.assert = (condition, ...words) => { if (!condition) warnings.push(words.join(' ') || 'assertion failed'); };

/** The runtime of @cocos/dragonbones-js with stand-ins around it. */
async function loadCocos(skeleton, atlas) {
    const runtimeFile = path.join(options.runtime, 'node_modules', '@cocos', 'dragonbones-js', 'out', 'dragonBones.js');
    const db = await import(pathToFileURL(runtimeFile).href);

    // The y-down engines (PixiJS, Phaser, Egret) set this; the armature's units
    // are then the canvas's own.
    db.DragonBones.yDown = true;

    class StandInTextureData extends db.TextureData {
        static toString() { return '[class kinemorphica.StandInTextureData]'; }
    }

    class StandInTextureAtlasData extends db.TextureAtlasData {
        static toString() { return '[class kinemorphica.StandInTextureAtlasData]'; }
        createTexture() { return db.BaseObject.borrowObject(StandInTextureData); }
    }

    class StandInProxy {
        dbInit(armature) { this.armature = armature; }
        dbClear() {}
        dbUpdate() {}
        dispose() {}
        hasDBEventListener() { return false; }
        dispatchDBEvent() {}
        addDBEventListener() {}
        removeDBEventListener() {}
        get animation() { return this.armature.animation; }
    }

    /** A display object that only keeps what the slot last gave it. */
    class StandInDisplay {
        constructor() { this.visible = true; this.matrix = null; this.pivot = { x: 0, y: 0 }; }
    }

    class StandInSlot extends db.Slot {
        static toString() { return '[class kinemorphica.StandInSlot]'; }
        _initDisplay() {}
        _disposeDisplay() {}
        _onUpdateDisplay() { this._renderDisplay = this._display !== null ? this._display : this._rawDisplay; }
        _addDisplay() {}
        _replaceDisplay() {}
        _removeDisplay() {}
        _updateZOrder() {}
        _updateVisible() { this._renderDisplay.visible = this._parent.visible && this._visible; }
        _updateBlendMode() {}
        _updateColor() {}
        _updateFrame() {}
        _updateMesh() {}
        _updateGlueMesh() {}
        _identityTransform() {}

        // As the y-down engines place a sprite: its top-left corner at the
        // slot's world matrix applied to minus the pivot.
        _updateTransform() {
            this.updateGlobalTransform();
            const display = this._renderDisplay;
            display.matrix = new db.Matrix().copyFrom(this.globalTransformMatrix);
            display.pivot = { x: this._pivotX, y: this._pivotY };
        }
    }

    class StandInFactory extends db.BaseFactory {
        constructor() {
            super(null);
            this._dragonBones = new db.DragonBones(new StandInProxy());
        }

        _buildTextureAtlasData(textureAtlasData) {
            return textureAtlasData !== null ? textureAtlasData : db.BaseObject.borrowObject(StandInTextureAtlasData);
        }

        _buildArmature(dataPackage) {
            const armature = db.BaseObject.borrowObject(db.Armature);
            const proxy = new StandInProxy();
            armature.init(dataPackage.armature, proxy, proxy, this._dragonBones);
            return armature;
        }

        _buildSlot(_dataPackage, slotData, armature) {
            const slot = db.BaseObject.borrowObject(StandInSlot);
            slot.init(slotData, armature, new StandInDisplay(), new StandInDisplay());
            return slot;
        }
    }

    const factory = new StandInFactory();
    const data = factory.parseDragonBonesData(skeleton);

    if (data === null)
        return null;

    const atlasData = factory.parseTextureAtlasData(atlas, {}, data.name);
    const armature = factory.buildArmature(data.armatureNames[0], data.name, '', data.name);

    // As the y-down engines place a sprite: its top-left corner at the
    // slot's world matrix applied to minus the pivot.
    const corner = (slot, u, v) => {
        const display = slot._renderDisplay;

        if (display === null || display.matrix === null)
            return null;

        const point = new db.Point();
        display.matrix.transformPoint(u - display.pivot.x, v - display.pivot.y, point);
        return [point.x, point.y];
    };

    return { data, atlasData, armature, corner, place() {} };
}

/** DragonBonesJS 5.7 and its PixiJS 4 adapter, bundled with Eva.js. */
function loadPixi(skeleton, atlas) {
    // What PixiJS reads of a browser while it loads: a window, a document
    // whose canvases have a 2-D context that draws nothing, a navigator.
    const drawsNothing = new Proxy({}, {
        get: (held, key) => (key in held ? held[key] : () => null),
        set: (held, key, value) => { held[key] = value; return true; },
    });
    const element = () => ({ style: {}, getContext: () => drawsNothing, addEventListener() {}, removeEventListener() {}, setAttribute() {}, appendChild() {} });
    globalThis.window = globalThis;
    globalThis.document = { createElement: element, addEventListener() {}, removeEventListener() {}, body: element(), documentElement: element() };

    if (globalThis.navigator === undefined)
        globalThis.navigator = { userAgent: 'node' };

    const require = createRequire(path.join(path.resolve(options.runtime), 'package.json'));
    const PIXI = require('pixi.js');
    const plugin = require('@eva/plugin-renderer-dragonbone');

    // The bundle exports only its Eva.js system; the system, when it starts,
    // hands the adapter's factory class to the game's ticker. A stand-in game
    // takes it from there.
    let PixiFactory = null;
    const game = {
        getSystem: () => ({
            rendererManager: { register() {} },
            application: { ticker: { add(_tick, factoryClass) { PixiFactory = factoryClass; } } },
        }),
    };
    plugin.DragonBoneSystem.prototype.init.call({ game });

    if (PixiFactory === null || PixiFactory.factory === undefined)
        throw new Error('the Eva.js system gave no DragonBones factory');

    // The sheet's pixels are never looked at, only its size.
    const sheet = { width: atlas.width, height: atlas.height, getContext: () => drawsNothing, addEventListener() {}, removeEventListener() {} };
    const texture = new PIXI.Texture(new PIXI.BaseTexture(sheet));

    // As the Eva.js resource for DragonBones loads the three files.
    const factory = PixiFactory.factory;
    const name = 'kinemorphica';
    const data = factory.parseDragonBonesData(skeleton, name);

    if (data === null)
        return null;

    const atlasData = factory.parseTextureAtlasData(atlas, texture, name);
    const display = factory.buildArmatureDisplay(data.armatureNames[0], name);
    const armature = display !== null ? display.armature : null;

    // The stage the display would be drawn on.
    const stage = new PIXI.Container();
    stage.addChild(display);
    const screen = new PIXI.Container();
    stage.parent = screen;

    return {
        data,
        atlasData,
        armature,

        // PixiJS works out each sprite's world transform from what the
        // adapter set; hidden sprites too, which a render would skip.
        place() {
            stage.updateTransform();

            for (const slot of armature.getSlots())
                if (slot._renderDisplay !== null && slot._renderDisplay.parent !== null)
                    slot._renderDisplay.updateTransform();
        },

        corner(slot, u, v) {
            const sprite = slot._renderDisplay;

            if (sprite === null || !(sprite instanceof PIXI.Sprite))
                return null;

            const point = sprite.worldTransform.apply(new PIXI.Point(u, v));
            return [point.x, point.y];
        },
    };
}

function writeResult(result, status) {
    result.warnings = warnings;
    writeFileSync(options.out, JSON.stringify(result));
    process.exit(status);
}

const skeleton = JSON.parse(readFileSync(options.skeleton, 'utf8'));
const atlas = JSON.parse(readFileSync(options.atlas, 'utf8'));

const moves = options.moves ? JSON.parse(readFileSync(options.moves, 'utf8')) : [];

const engine = engineName === 'pixi' ? loadPixi(skeleton, atlas) : await loadCocos(skeleton, atlas);

if (engine === null)
    writeResult({ error: 'the runtime refused the skeleton' }, 2);

const { data, atlasData, armature } = engine;

if (armature === null)
    writeResult({ error: 'the runtime built no armature' }, 2);

engine.place();

function matrixOf(m) {
    return { a: m.a, b: m.b, c: m.c, d: m.d, tx: m.tx, ty: m.ty };
}

function cornersOf(slot) {
    const texture = slot._textureData;

    if (texture === null)
        return null;

    const w = texture.region.width, h = texture.region.height;
    const corners = [[0, 0], [w, 0], [w, h], [0, h]].map(([u, v]) => engine.corner(slot, u, v));
    return corners.includes(null) ? null : corners;
}

function bonesNow() {
    return armature.getBones().map((bone) => ({
        name: bone.name,
        parent: bone.parent !== null ? bone.parent.name : null,
        length: bone._boneData.length,
        global: matrixOf(bone.globalTransformMatrix),
    }));
}

// Drawing order: the runtime sorts its slots by z order before each update.
const slots = armature.getSlots().map((slot) => ({
    name: slot.name,
    bone: slot.parent.name,
    zOrder: slot._zOrder,
    displayIndex: slot.displayIndex,
    texture: slot._textureData !== null ? slot._textureData.name : null,
    corners: cornersOf(slot),
}));

// Hidden slots show nothing; shown once, they must sit where the canvas
// would put them too.
for (const slot of armature.getSlots())
    if (slot.displayIndex < 0)
        slot.displayIndex = 0;

armature.advanceTime(0);
engine.place();

for (const [index, slot] of armature.getSlots().entries())
    slots[index].cornersWhenShown = cornersOf(slot);

const bones = bonesNow();

// Each move starts from the loaded pose: the bone's offset from its place in
// the skeleton is what an engine sets to move it.
const moved = moves.map((move) => {
    const bone = armature.getBone(move.bone);

    if (bone === null)
        return { bone: move.bone, error: 'no such bone' };

    for (const other of armature.getBones()) {
        other.offset.identity();
        other.invalidUpdate();
    }

    armature.advanceTime(0);

    const parentMatrix = bone.parent.globalTransformMatrix;
    const toParent = new parentMatrix.constructor().copyFrom(parentMatrix);
    toParent.invert();
    const local = { x: 0, y: 0 };
    toParent.transformPoint(move.x, move.y, local);
    bone.offset.x = local.x - bone.origin.x;
    bone.offset.y = local.y - bone.origin.y;
    bone.invalidUpdate();
    armature.advanceTime(0);

    return { bone: move.bone, x: move.x, y: move.y, bones: bonesNow() };
});

const actions = armature.armatureData.actions.map((action) => ({
    type: action.type,
    name: action.name,
    bone: action.bone !== null ? action.bone.name : null,
    ints: action.data !== null ? action.data.ints.slice() : [],
    floats: action.data !== null ? action.data.floats.slice() : [],
    strings: action.data !== null ? action.data.strings.slice() : [],
}));

const textures = Object.keys(atlasData.textures).map((name) => {
    const region = atlasData.textures[name].region;
    return { name, x: region.x, y: region.y, width: region.width, height: region.height };
});

writeResult({
    version: data.version,
    name: data.name,
    armature: armature.name,
    atlas: { name: atlasData.name, imagePath: atlasData.imagePath, width: atlasData.width, height: atlasData.height, textures },
    engine: engineName,
    bones,
    moves: moved,
    slots,
    actions,
}, 0);
