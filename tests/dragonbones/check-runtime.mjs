// Loads an exported skeleton and its atlas into the real DragonBones runtime
// (@cocos/dragonbones-js) and writes what the runtime made of them: every
// bone's world transform, every slot in drawing order with the four corners
// of its picture in armature units, and the armature's actions.
//
// The runtime needs an engine around it; the classes below are the smallest
// stand-ins that satisfy it: a factory, a texture atlas, a slot that only
// remembers where it would draw, and an armature proxy that ignores events.
//
//   node check-runtime.mjs --runtime DIR --skeleton FILE --atlas FILE --out FILE
//
// DIR holds node_modules with the runtime. The result is JSON in FILE; the
// exit status is 0 when the runtime built the armature, 2 when it refused.

import { readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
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

const runtimeFile = path.join(options.runtime, 'node_modules', '@cocos', 'dragonbones-js', 'out', 'dragonBones.js');
const db = await import(pathToFileURL(runtimeFile).href);

// Whatever the runtime complains about goes into the result: a complaint is
// a fault of the files even when the armature builds.
const warnings = [];
console.warn = (...words) => warnings.push(words.join(' '));
console.info = () => {};
console.assert = (condition, ...words) => { if (!condition) warnings.push(words.join(' ') || 'assertion failed'); };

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

function writeResult(result, status) {
    result.warnings = warnings;
    writeFileSync(options.out, JSON.stringify(result));
    process.exit(status);
}

const skeleton = JSON.parse(readFileSync(options.skeleton, 'utf8'));
const atlas = JSON.parse(readFileSync(options.atlas, 'utf8'));

const factory = new StandInFactory();
const data = factory.parseDragonBonesData(skeleton);

if (data === null)
    writeResult({ error: 'the runtime refused the skeleton' }, 2);

const atlasData = factory.parseTextureAtlasData(atlas, {}, data.name);
const armature = factory.buildArmature(data.armatureNames[0], data.name, '', data.name);

if (armature === null)
    writeResult({ error: 'the runtime built no armature' }, 2);

function matrixOf(m) {
    return { a: m.a, b: m.b, c: m.c, d: m.d, tx: m.tx, ty: m.ty };
}

function cornersOf(slot) {
    const display = slot._renderDisplay;
    const texture = slot._textureData;

    if (texture === null || display === null || display.matrix === null)
        return null;

    const w = texture.region.width, h = texture.region.height;
    const point = new db.Point();

    return [[0, 0], [w, 0], [w, h], [0, h]].map(([u, v]) => {
        display.matrix.transformPoint(u - display.pivot.x, v - display.pivot.y, point);
        return [point.x, point.y];
    });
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

for (const [index, slot] of armature.getSlots().entries())
    slots[index].cornersWhenShown = cornersOf(slot);

const bones = armature.getBones().map((bone) => ({
    name: bone.name,
    parent: bone.parent !== null ? bone.parent.name : null,
    global: matrixOf(bone.globalTransformMatrix),
}));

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
    bones,
    slots,
    actions,
}, 0);
