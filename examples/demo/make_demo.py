#!/usr/bin/env python3
"""Builds the demo's installed package and its hot-update folder from a seed.

    make_demo.py --truckcore PATH --out DIR [--seed N] [--props N] [--objects N] [--radius M] [--host IP]

DIR/content     the content description and its sources (scripts, lists, templates)
DIR/game.apk    the installed package (a zip with assets/), written by `truckcore pack`
DIR/hot         what the resource server hands out (made by `truckcore pack DIR/hot-tree
                --hot DIR/hot`): files.txt, one changed script, one bundle the package does
                not have, "road.bin" (the instanced scenery) and the panels' plain bundles
                with their manifest
"""
import argparse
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


def copy_scripts(src, dst, host):
    for root, _, files in os.walk(src):
        for name in files:
            rel = os.path.relpath(os.path.join(root, name), src)
            with open(os.path.join(root, name), encoding="utf-8") as f:
                text = f.read().replace("@GAME_SERVER@", host)
            write(os.path.join(dst, rel), text)


BOX = {"vertices": [[x, y, z] for x in (-0.5, 0.5) for y in (0, 1) for z in (-0.5, 0.5)],
       "indices": [0, 1, 3, 0, 3, 2, 4, 6, 7, 4, 7, 5, 0, 4, 5, 0, 5, 1, 2, 3, 7, 2, 7, 6, 0, 2, 6, 0, 6, 4,
                   1, 5, 7, 1, 7, 3]}


def drawn(mesh, material):
    """The components that draw a mesh asset of the same bundle."""
    return [{"type": "MeshFilter", "fields": {"sharedMesh": {"asset": mesh}}},
            {"type": "MeshRenderer", "fields": {"meshName": mesh, "materialName": material}}]


def prop_template(name, rng):
    """A roadside prop: a drawn root and a few parts at seeded offsets."""
    objects = [{"name": name, "position": [0, 0, 0], "components": drawn(name + "Mesh", "Prop")}]
    for i in range(rng.randint(1, 3)):
        objects.append({"name": "%s_part%d" % (name, i), "parent": 0,
                        "position": [round(rng.uniform(-1, 1), 2), round(rng.uniform(0, 2), 2), 0],
                        "scale": [round(rng.uniform(0.5, 1.5), 2)] * 3})
    return {"kind": "template", "name": name, "objects": objects}


def prop_bundle_assets(name, rng):
    return [prop_template(name, rng), dict(BOX, kind="mesh", name=name + "Mesh")]


def panel_bundle(name, children):
    """A UI panel's plain bundle: the template name + "Panel" with a few named children."""
    objects = [{"name": name + "Panel", "layer": 5}]
    objects += [{"name": c, "parent": 0, "layer": 5} for c in children]
    return {"name": name, "assets": [{"kind": "template", "name": name + "Panel", "objects": objects}]}


def scenery(rng, radius, count):
    """"road.bin": trees and rocks drawn instanced on both sides of the loop."""
    kinds = []
    for model, material, offset in (("Tree", "TreeInstanced", 46), ("Rock", "RockInstanced", -46)):
        placements = []
        for _ in range(count):
            angle = rng.uniform(0, 2 * math.pi)
            r = radius + offset + rng.uniform(-4, 4)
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
                                             "components": drawn(model + "Mesh", material)}]},
                               dict(BOX, kind="mesh", name=model + "Mesh")]})
        out.append({"debugName": "Assets/Materials/%s.mat" % material, "file": "%s.ab" % material.lower(),
                    "assets": [{"kind": "material", "name": material, "shader": "Instanced/Indirect",
                                "colors": {"_Color": [0.3, 0.6, 0.3] if model == "Tree" else [0.5, 0.5, 0.5]}}]})
    return out


def loop_objects(rng, count, radius, props, prefix="Obj"):
    """Objects in a band on both sides of a circular road round the origin: two in five are
    props with a template (one prop per stretch of the loop), the rest named markers."""
    objects = []
    for i in range(count):
        angle = rng.uniform(0, 2 * math.pi)
        side = rng.choice((-1, 1)) * rng.uniform(6, 40)
        x, z = (radius + side) * math.cos(angle), (radius + side) * math.sin(angle)
        # Each prop belongs to its own stretch of the loop, so its bundle is let go behind the truck.
        kind = int(angle / (2 * math.pi) * props) % props if rng.random() < 0.4 else None
        size = [2, 2, 2] if kind is not None else [1, 1, 1]
        objects.append({"center": [round(x, 2), 0, round(z, 2)], "size": size,
                        "m_ResPath": "Objects/Prop%02d" % kind if kind is not None else None,
                        "m_Position": [round(x, 2), 0, round(z, 2)],
                        "m_Rotation": [0, round(math.degrees(angle), 1), 0], "m_Size": [1, 1, 1],
                        "m_sharedMaterialPath": None, "m_tag": "Prop" if kind is not None else "Marker",
                        "m_name": "%s%05d" % (prefix, i), "m_value": i})
    extent = 2 * (radius + 50)
    return {"center": [0, 0, 0], "size": [extent, 20, extent], "loadObjects": objects}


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
    ap.add_argument("--radius", type=float, default=150)
    ap.add_argument("--scenery", type=int, default=2000, help="instanced trees and rocks, of each")
    ap.add_argument("--host", default="127.0.0.1")
    a = ap.parse_args()
    rng = random.Random(a.seed)
    out = os.path.abspath(a.out)
    content = os.path.join(out, "content")
    hot = os.path.join(out, "hot")
    for d in (content, hot):
        shutil.rmtree(d, ignore_errors=True)
    copy_scripts(os.path.join(HERE, "lua"), os.path.join(content, "lua"), a.host)

    # Scene data: objects along the closed loop road, through `truckcore nrbf pack`.
    scene = loop_objects(rng, a.objects, a.radius, a.props)
    write(os.path.join(content, "objects.json"), json.dumps(scene))
    nrbf_pack(a.truckcore, os.path.join(content, "objects.json"), os.path.join(content, "object.bin"))
    tasks = loop_objects(rng, 16, a.radius, a.props, prefix="Task")
    write(os.path.join(content, "tasks.json"), json.dumps(tasks))
    nrbf_pack(a.truckcore, os.path.join(content, "tasks.json"), os.path.join(content, "taskBuild.bin"))

    bundles = []
    for i in range(a.props):
        name = "Prop%02d" % i
        bundles.append({"debugName": "Assets/Objects/%s.entity" % name, "file": "prop%02d.ab" % i,
                        "type": "Root", "assets": prop_bundle_assets(name, rng)})
    bundles += scenery_bundles()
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
    # loader's cipher), one bundle the package does not have, the instanced scenery "road.bin"
    # (the package only installs the three scene files), and the panels' plain bundles with
    # their manifest (the resource manager reads those from the data directory, where only the
    # update puts them). `truckcore pack --hot` lists it on top of the installed list.
    tree = os.path.join(out, "hot-tree")
    shutil.rmtree(tree, ignore_errors=True)
    copy_scripts(os.path.join(HERE, "hot", "lua"), os.path.join(tree, "lua"), a.host)
    extra_dir = os.path.join(out, "extra")
    shutil.rmtree(extra_dir, ignore_errors=True)
    extra = {"bundles": [{"debugName": "Assets/Objects/Billboard.entity", "file": "billboard.ab", "type": "Root",
                          "assets": prop_bundle_assets("Billboard", rng)}]}
    write(os.path.join(extra_dir, "extra.json"), json.dumps(extra, indent=1))
    pack(a.truckcore, os.path.join(extra_dir, "extra.json"), os.path.join(extra_dir, "out"))
    os.makedirs(os.path.join(tree, "AssetBundles"), exist_ok=True)
    shutil.copy(os.path.join(extra_dir, "out", "AssetBundles", "billboard.ab"),
                os.path.join(tree, "AssetBundles", "billboard.ab"))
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
