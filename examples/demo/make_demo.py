#!/usr/bin/env python3
"""Builds the demo's installed package and its hot-update folder from a seed.

    make_demo.py --truckcore PATH --out DIR [--seed N] [--props N] [--objects N] [--band N]
                 [--dense] [--radius M] [--detector M] [--host IP]

DIR/content     the content description and its sources (scripts, lists, templates, sounds)
DIR/game.apk    the installed package (a zip with assets/), written by `truckcore pack`
DIR/hot         what the resource server hands out (made by `truckcore pack DIR/hot-tree
                --hot DIR/hot`): files.txt, one changed script, one bundle the package does
                not have with the "dep.all" that describes it, "road.bin" (the instanced
                scenery) and the panels' plain bundles with their manifest

The level is content too: the ground, the truck, the chase camera and the world object are
templates in bundles of their own, which the scripts load, place and wire up.
"""
import argparse
import struct
import wave
import zlib
import json
import math
import os
import random
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8", newline="\n") as f:
        f.write(text)


def copy_scripts(src, dst, values):
    """The scripts with the generator's values (@NAME@) written in."""
    for root, _, files in os.walk(src):
        for name in files:
            rel = os.path.relpath(os.path.join(root, name), src)
            with open(os.path.join(root, name), encoding="utf-8") as f:
                text = f.read()
            for key, value in values.items():
                text = text.replace("@%s@" % key, value)
            write(os.path.join(dst, rel), text)


def write_wav(path, seconds, pitch):
    """A mono 16-bit tone, for the sound bundle."""
    rate = 8000
    frames = b"".join(struct.pack("<h", int(8000 * math.sin(2 * math.pi * pitch * i / rate)))
                      for i in range(int(seconds * rate)))
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(frames)


def write_png(path, rgb, side=4):
    """A plain square of one colour, for the shared materials' texture."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff)
    rows = b"".join(b"\0" + bytes(rgb) * side for _ in range(side))
    png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", side, side, 8, 2, 0, 0, 0)) +
           chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(png)


def box(sx=1.0, sy=1.0, sz=1.0, y0=0.0):
    """A box mesh standing on y0 (sx by sy by sz), each face with its own normals, so the
    lit shader shades it."""
    vertices, normals, indices = [], [], []
    for axis in range(3):
        for sign in (-1, 1):
            n = [0, 0, 0]
            n[axis] = sign
            u, v = [(a, b) for a, b in ((1, 2), (2, 0), (0, 1))][axis]
            first = len(vertices)
            for du, dv in ((-1, -1), (1, -1), (1, 1), (-1, 1)):
                p = [0.0, 0.0, 0.0]
                p[axis], p[u], p[v] = sign * 0.5, du * 0.5, dv * 0.5
                vertices.append([round(p[0] * sx, 3), round(y0 + (p[1] + 0.5) * sy, 3), round(p[2] * sz, 3)])
                normals.append(n)
            indices += [first, first + 1, first + 2, first, first + 2, first + 3]
    return {"vertices": vertices, "normals": normals, "indices": indices}


def ring(inner, outer, y, segments=96):
    """A flat ring round the origin (the loop road), facing up."""
    vertices, indices = [], []
    for i in range(segments):
        a = 2 * math.pi * i / segments
        for r in (inner, outer):
            vertices.append([round(r * math.cos(a), 3), y, round(r * math.sin(a), 3)])
        j, k = 2 * i, 2 * ((i + 1) % segments)
        indices += [j, j + 1, k + 1, j, k + 1, k]
    return {"vertices": vertices, "normals": [[0, 1, 0]] * len(vertices), "indices": indices}


def colour_material(name, colour):
    return {"kind": "material", "name": name, "colors": {"_Color": colour}}


def drawn(mesh, material, shape=None, shared=True):
    """The components that draw a mesh asset of the same bundle; with `shared`, the renderer
    also holds the material asset (of this bundle or one it depends on) that a backend draws
    with; `shape`, the mesh's description, gives the renderer its bounds."""
    fields = {"meshName": mesh, "materialName": material}
    if shared:
        fields["sharedMaterial"] = {"asset": material}
    if shape:
        lo = [min(v[k] for v in shape["vertices"]) for k in range(3)]
        hi = [max(v[k] for v in shape["vertices"]) for k in range(3)]
        fields["localBounds.center"] = {"vector3": [round((a + b) / 2, 3) for a, b in zip(lo, hi)]}
        fields["localBounds.extents"] = {"vector3": [round((b - a) / 2 + 0.01, 3) for a, b in zip(lo, hi)]}
    return [{"type": "MeshFilter", "fields": {"sharedMesh": {"asset": mesh}}},
            {"type": "MeshRenderer", "fields": fields}]


PROP = box(1.6, 2.2, 1.6)


def prop_template(name, rng, material):
    """A roadside prop: a drawn root and a few parts at seeded offsets."""
    objects = [{"name": name, "position": [0, 0, 0], "components": drawn(name + "Mesh", material, PROP)}]
    for i in range(rng.randint(1, 3)):
        objects.append({"name": "%s_part%d" % (name, i), "parent": 0,
                        "position": [round(rng.uniform(-1, 1), 2), round(rng.uniform(0, 2), 2), 0],
                        "scale": [round(rng.uniform(0.5, 1.5), 2)] * 3})
    return {"kind": "template", "name": name, "objects": objects}


# The props' materials, each in a bundle that several prop bundles depend on: the bundle
# manager loads it before the first of them and unloads it once none is left.
SHARED = (("PropStone", [0.55, 0.5, 0.45]), ("PropWood", [0.5, 0.35, 0.2]))


def shared_bundles(content):
    out = []
    for name, colour in SHARED:
        # A plain light square, through which the material's colour shows.
        write_png(os.path.join(content, "textures", name + ".png"), [235, 235, 235])
        out.append({"debugName": "Assets/Materials/%s.mat" % name, "file": "%s.ab" % name.lower(),
                    "assets": [{"kind": "material", "name": name, "colors": {"_Color": colour},
                                "textures": {"_MainTex": name + "Texture"}},
                               {"kind": "texture", "name": name + "Texture", "source": "textures/%s.png" % name}]})
    return out


def prop_bundle(name, file, rng, shared):
    """A prop's bundle, needing the bundle of its material."""
    material = SHARED[shared][0]
    return {"debugName": "Assets/Objects/%s.entity" % name, "file": file, "type": "Root",
            "dependencies": ["%s.ab" % material.lower()],
            "assets": [prop_template(name, rng, material), dict(PROP, kind="mesh", name=name + "Mesh")]}


def sound_bundle(content):
    """The music and the horn, which the scripts hand to the sound manager."""
    write_wav(os.path.join(content, "sound", "Music.wav"), 2.0, 220)
    write_wav(os.path.join(content, "sound", "Horn.wav"), 0.3, 440)
    return {"debugName": "Assets/Sound/Sound.entity", "file": "sound.ab",
            "assets": [{"kind": "audio", "name": n, "source": "sound/%s.wav" % n} for n in ("Music", "Horn")]}


def level_bundles(radius, detector):
    """The level's templates: the ground, the truck, the chase camera and the world object."""
    side = radius * 4 + 400
    grass, road = ring(0.5, side / 2, 0.0, 8), ring(radius - 4, radius + 4, 0.03)
    ground = [{"name": "Ground", "position": [0, -0.5, 0],
               "components": [{"type": "BoxCollider", "fields": {"size": {"vector3": [side, 1, side]}}}]},
              {"name": "Grass", "parent": 0, "position": [0, 0.5, 0],
               "components": drawn("GrassMesh", "Grass", grass)},
              {"name": "Road", "parent": 0, "position": [0, 0.5, 0], "components": drawn("RoadMesh", "Asphalt", road)}]
    ground_assets = [dict(grass, kind="mesh", name="GrassMesh"), colour_material("Grass", [0.35, 0.55, 0.25]),
                     dict(road, kind="mesh", name="RoadMesh"), colour_material("Asphalt", [0.22, 0.22, 0.24])]
    # The truck: body with box, rigid body, movement and property; child 0 the visible tyres,
    # child 1 the wheel colliders (front left, front right, rear left, rear right).
    at = [[-1, 0, 1.8], [1, 0, 1.8], [-1, 0, -1.8], [1, 0, -1.8]]
    bed, cab, tyre = box(2.2, 1.5, 3.6), box(2.2, 2.2, 1.4), box(0.5, 1.0, 1.0, -0.5)
    truck = [{"name": "Truck", "tag": "car", "position": [radius, 0.6, 0], "components": [
        {"type": "BoxCollider", "fields": {"center": {"vector3": [0, 0.6, 0]}, "size": {"vector3": [2.2, 1.2, 5]}}},
        {"type": "PhysicsBody", "fields": {"mass": 1500}},
        {"type": "CarMovement"},
        {"type": "CarProperty"},
        {"type": "SceneTransformDetector", "fields": {"detectorSize": {"vector3": [detector, 60, detector]}}},
        {"type": "GameBehaviour", "fields": {"luaFile": "Logic/Truck"}}]},
        {"name": "parts", "parent": 0}, {"name": "wheels", "parent": 0}]
    for i, p in enumerate(at):
        truck.append({"name": "wheel%d" % i, "parent": 2, "position": p, "components": [
            {"type": "WheelCollider", "fields": {"radius": 0.5, "mass": 50, "suspensionDistance": 0.3,
                                                 "suspensionSpring.spring": 25000, "suspensionSpring.damper": 2000,
                                                 "suspensionSpring.targetPosition": 0.2}}]})
    for i, p in enumerate(at):
        truck.append({"name": "tyre%d" % i, "parent": 1, "position": [p[0], round(p[1] - 0.06, 2), p[2]],
                      "components": [{"type": "Wheel", "fields": {"wheelCollider": {"component": [3 + i, 0]}}}]
                      + drawn("TyreMesh", "Tyre", tyre)})
    # What the chase camera sees: the load bed and the cab.
    truck.append({"name": "bed", "parent": 1, "position": [0, 0.1, -0.6], "components": drawn("BedMesh", "Paint", bed)})
    truck.append({"name": "cab", "parent": 1, "position": [0, 0.1, 1.7], "components": drawn("CabMesh", "Cab", cab)})
    truck_assets = [dict(bed, kind="mesh", name="BedMesh"), dict(cab, kind="mesh", name="CabMesh"),
                    dict(tyre, kind="mesh", name="TyreMesh"),
                    colour_material("Paint", [0.8, 0.15, 0.1]), colour_material("Cab", [0.9, 0.85, 0.75]),
                    colour_material("Tyre", [0.08, 0.08, 0.08])]
    # Follow holds the rig just behind the truck, looking along it; the lens on it looks
    # at the truck from behind and above.
    camera = [{"name": "ChaseCamera", "position": [radius, 6, -12], "components": [{"type": "Follow"}]},
              {"name": "Lens", "parent": 0, "position": [0, 3.2, -9], "euler": [12, 0, 0],
               "components": [{"type": "Camera", "fields": {"farClipPlane": 400,
                                                            "backgroundColor": {"color": [0.55, 0.72, 0.9, 1]}}}]}]
    scenery = 2 * radius + 120
    world = [{"name": "World", "components": [
        {"type": "QuadTreeDataBehaviour"}, {"type": "QuadTreeStreamBehaviour"},
        {"type": "InstantiateBehaviour", "fields": {"m_bounds.center": {"vector3": [0, 0, 0]},
                                                    "m_bounds.extents": {"vector3": [scenery / 2, 20, scenery / 2]}}}]}]
    return [{"debugName": "Assets/Level/%s.entity" % name, "file": "%s.ab" % name.lower(), "type": "Root",
             "assets": [{"kind": "template", "name": name, "objects": objects}] + extra}
            for name, objects, extra in (("Ground", ground, ground_assets), ("Truck", truck, truck_assets),
                                         ("ChaseCamera", camera, []), ("World", world, []))]


def panel_bundle(name, children):
    """A UI panel's plain bundle: the template name + "Panel" with a few named children."""
    objects = [{"name": name + "Panel", "layer": 5}]
    objects += [{"name": c, "parent": 0, "layer": 5} for c in children]
    return {"name": name, "assets": [{"kind": "template", "name": name + "Panel", "objects": objects}]}


def scenery(rng, radius, count):
    """"road.bin": trees and rocks drawn instanced on both sides of the loop."""
    kinds = []
    # Trees beyond the props, rocks along the inner edge of the road.
    for model, material, offset, spread in (("Tree", "TreeInstanced", 46, 4), ("Rock", "RockInstanced", -5.6, 0.6)):
        placements = []
        for _ in range(count):
            angle = rng.uniform(0, 2 * math.pi)
            r = radius + offset + rng.uniform(-spread, spread)
            placements.append({"position": [round(r * math.cos(angle), 2), 0, round(r * math.sin(angle), 2)],
                               "eulerAngles": [0, round(rng.uniform(0, 360), 1), 0],
                               "scale": [round(rng.uniform(0.8, 1.6), 2)] * 3})
        kinds.append({"m_transforms": placements, "m_model_path": "Assets/Models/%s.entity" % model,
                      "m_mat_path": "Assets/Materials/%s.mat" % material, "center": [0, 0, 0],
                      "size": [2 * radius + 120, 40, 2 * radius + 120]})
    return kinds


def scenery_bundles():
    out = []
    for model, material in (("Tree", "TreeInstanced"), ("Rock", "RockInstanced")):
        out.append({"debugName": "Assets/Models/%s.entity" % model, "file": "%s.ab" % model.lower(), "type": "Root",
                    "assets": [{"kind": "template", "name": model,
                                "objects": [{"name": model, "position": [0, -500, 0],
                                             "components": drawn(model + "Mesh", material, shared=False)}]},
                               dict(box(1.4, 7, 1.4) if model == "Tree" else box(2.2, 1.2, 1.8),
                                    kind="mesh", name=model + "Mesh")]})
        out.append({"debugName": "Assets/Materials/%s.mat" % material, "file": "%s.ab" % material.lower(),
                    "assets": [{"kind": "material", "name": material, "shader": "Instanced/Indirect",
                                "colors": {"_Color": [0.3, 0.6, 0.3] if model == "Tree" else [0.5, 0.5, 0.5]}}]})
    return out


def scene_object(rng, x, z, angle, props, name, value):
    """One streamed object at (x, z): two in five are props with a template, the rest named
    markers."""
    # Each prop belongs to its own stretch of the loop, so its bundle is let go behind the truck.
    kind = int(angle / (2 * math.pi) * props) % props if rng.random() < 0.4 else None
    size = [2, 2, 2] if kind is not None else [1, 1, 1]
    return {"center": [round(x, 2), 0, round(z, 2)], "size": size,
            "m_ResPath": "Objects/Prop%02d" % kind if kind is not None else None,
            "m_Position": [round(x, 2), 0, round(z, 2)],
            "m_Rotation": [0, round(math.degrees(angle), 1), 0], "m_Size": [1, 1, 1],
            "m_sharedMaterialPath": None, "m_tag": "Prop" if kind is not None else "Marker",
            "m_name": name, "m_value": value}


def loop_objects(rng, count, radius, props, prefix="Obj"):
    """Objects in a band on both sides of a circular road round the origin."""
    objects = []
    for i in range(count):
        angle = rng.uniform(0, 2 * math.pi)
        side = rng.choice((-1, 1)) * rng.uniform(6, 40)
        x, z = (radius + side) * math.cos(angle), (radius + side) * math.sin(angle)
        objects.append(scene_object(rng, x, z, angle, props, "%s%05d" % (prefix, i), i))
    extent = 2 * (radius + 50)
    return {"center": [0, 0, 0], "size": [extent, 20, extent], "loadObjects": objects}


def spread_objects(rng, scene, count, radius, props, band, detector):
    """Objects beyond the first `band` of a world: on the ground outside the road's band, as
    densely as the band holds `band` objects, so that a larger world is a wider one. They
    start past the farthest corner of the truck's detector box (a square of side `detector`,
    kept upright, round a truck on the road), so that the truck meets the band's objects and
    no others at every world size. They come from their own generator, so the band and
    everything made after it are the same at every size."""
    inner = max(radius + 40, radius + detector / math.sqrt(2) + 10)
    # The band: a ring 34 m wide on either side of the road.
    density = band / (math.pi * ((radius + 40) ** 2 - (radius - 40) ** 2 - (radius + 6) ** 2 + (radius - 6) ** 2))
    outer = math.sqrt(inner ** 2 + count / density / math.pi)
    objects = scene["loadObjects"]
    first = len(objects)
    for i in range(first, first + count):
        angle = rng.uniform(0, 2 * math.pi)
        r = math.sqrt(rng.uniform(inner ** 2, outer ** 2))
        x, z = r * math.cos(angle), r * math.sin(angle)
        objects.append(scene_object(rng, x, z, angle, props, "Obj%05d" % i, i))
    extent = 2 * (outer + 10)
    scene["size"] = [max(scene["size"][0], extent), 20, max(scene["size"][2], extent)]


def nrbf_pack(truckcore, description, out):
    subprocess.run([truckcore, "nrbf", "pack", "objects", description, out], check=True, stdout=subprocess.DEVNULL)


def pack(truckcore, description, out, package=None):
    cmd = [truckcore, "pack", description, "--out", out]
    if package:
        cmd += ["--package", package]
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--truckcore", required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("--seed", type=int, default=14)
    ap.add_argument("--props", type=int, default=8)
    ap.add_argument("--objects", type=int, default=20000)
    ap.add_argument("--band", type=int, default=20000,
                    help="the objects along the road; more spread over a wider world at the band's density")
    ap.add_argument("--dense", action="store_true", help="every object along the road, however many")
    ap.add_argument("--radius", type=float, default=150)
    ap.add_argument("--detector", type=float, default=120, help="the side of the truck's streaming detector box")
    ap.add_argument("--scenery", type=int, default=2000, help="instanced trees and rocks, of each")
    ap.add_argument("--host", default="127.0.0.1")
    a = ap.parse_args()
    rng = random.Random(a.seed)
    out = os.path.abspath(a.out)
    content = os.path.join(out, "content")
    hot = os.path.join(out, "hot")
    for d in (content, hot):
        shutil.rmtree(d, ignore_errors=True)
    values = {"GAME_SERVER": a.host, "LOOP_RADIUS": "%g" % a.radius}
    copy_scripts(os.path.join(HERE, "lua"), os.path.join(content, "lua"), values)

    # Scene data: objects along the closed loop road, through `truckcore nrbf pack`.
    band = a.objects if a.dense else min(a.objects, a.band)
    scene = loop_objects(rng, band, a.radius, a.props)
    if a.objects > band:
        spread_objects(random.Random(a.seed + 1000003), scene, a.objects - band, a.radius, a.props, band,
                       a.detector)
    write(os.path.join(content, "objects.json"), json.dumps(scene))
    nrbf_pack(a.truckcore, os.path.join(content, "objects.json"), os.path.join(content, "object.bin"))
    tasks = loop_objects(rng, 16, a.radius, a.props, prefix="Task")
    write(os.path.join(content, "tasks.json"), json.dumps(tasks))
    nrbf_pack(a.truckcore, os.path.join(content, "tasks.json"), os.path.join(content, "taskBuild.bin"))

    # The first half of the props is of stone, the second of wood.
    bundles = shared_bundles(content)
    bundles += [prop_bundle("Prop%02d" % i, "prop%02d.ab" % i, rng, 2 * i // a.props) for i in range(a.props)]
    bundles += scenery_bundles()
    bundles += level_bundles(a.radius, a.detector)
    bundles.append(sound_bundle(content))
    description = {
        "depForm": "text",
        "bundles": bundles,
        "plainBundles": [panel_bundle("Loading", ["Title", "ProgressBar"]), panel_bundle("HUD", ["Speed", "Timer"]),
                         {"name": "lua/lua", "assets": [
            {"kind": "text", "dir": "lua", "prefix": "Assets/Lua/", "extension": ".bytes", "encipher": True}]}],
        "files": [{"path": "files.txt", "source": "files.txt"},
                  {"path": "object.bin", "source": "object.bin"},
                  {"path": "taskBuild.bin", "source": "taskBuild.bin"}],
    }
    # The installed list names the script bundle; the hot list adds the update to it.
    write(os.path.join(content, "files.txt"), "lua/lua.kestra|installed|1.0.0.0\n")
    write(os.path.join(content, "content.json"), json.dumps(description, indent=1))
    pack(a.truckcore, os.path.join(content, "content.json"), os.path.join(out, "streaming"),
         os.path.join(out, "game.apk"))

    # The update, laid out as in the data directory: one changed script (plain text passes the
    # loader's cipher), one bundle the package does not have with the "dep.all" that adds it
    # to the installed bundles, the instanced scenery "road.bin" (the package only installs
    # the three scene files), and the panels' plain bundles with their manifest (the resource
    # manager reads those from the data directory, where only the update puts them).
    # `truckcore pack --hot` lists it on top of the installed list.
    tree = os.path.join(out, "hot-tree")
    shutil.rmtree(tree, ignore_errors=True)
    copy_scripts(os.path.join(HERE, "hot", "lua"), os.path.join(tree, "lua"), values)
    extra_dir = os.path.join(out, "extra")
    shutil.rmtree(extra_dir, ignore_errors=True)
    # The same bundles as installed (packed again, byte for byte the same) and the billboard,
    # of wood like the second half of the props.
    updated = dict(description, bundles=bundles + [prop_bundle("Billboard", "billboard.ab", rng, 1)],
                   plainBundles=[], files=[])
    write(os.path.join(content, "updated.json"), json.dumps(updated, indent=1))
    pack(a.truckcore, os.path.join(content, "updated.json"), extra_dir)
    os.makedirs(os.path.join(tree, "AssetBundles"), exist_ok=True)
    for name in ("billboard.ab", "dep.all"):
        shutil.copy(os.path.join(extra_dir, "AssetBundles", name), os.path.join(tree, "AssetBundles", name))
    write(os.path.join(extra_dir, "road.json"), json.dumps(scenery(rng, a.radius, a.scenery)))
    subprocess.run([a.truckcore, "nrbf", "pack", "road", os.path.join(extra_dir, "road.json"),
                    os.path.join(tree, "road.bin")], check=True, stdout=subprocess.DEVNULL)
    for rel in ("loading.kestra", "hud.kestra", "StreamingAssets"):
        shutil.copy(os.path.join(out, "streaming", rel), os.path.join(tree, rel))
    subprocess.run([a.truckcore, "pack", tree, "--hot", hot, "--base", os.path.join(content, "files.txt")],
                   check=True, stdout=subprocess.DEVNULL)
    with open(os.path.join(hot, "files.txt"), encoding="utf-8") as f:
        lines = f.read().splitlines()
    print("demo: package %s, update %s (%d files)" % (os.path.join(out, "game.apk"), hot, len(lines) - 1))
    return 0


if __name__ == "__main__":
    sys.exit(main())
