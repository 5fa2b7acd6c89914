#!/usr/bin/env python3
"""Builds the demo's installed package and its hot-update folder from a seed.

    make_demo.py --truckcore PATH --out DIR [--seed N] [--props N] [--host IP]

DIR/content     the content description and its sources (scripts, lists, templates)
DIR/game.apk    the installed package (a zip with assets/), written by `truckcore pack`
DIR/hot         what the resource server hands out: files.txt, one changed script and
                one bundle the package does not have
"""
import argparse
import hashlib
import json
import os
import random
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


def md5(path):
    with open(path, "rb") as f:
        return hashlib.md5(f.read()).hexdigest()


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


def prop_template(name, rng):
    """A roadside prop: a root and a few parts at seeded offsets."""
    objects = [{"name": name, "position": [0, 0, 0]}]
    for i in range(rng.randint(1, 3)):
        objects.append({"name": "%s_part%d" % (name, i), "parent": 0,
                        "position": [round(rng.uniform(-1, 1), 2), round(rng.uniform(0, 2), 2), 0],
                        "scale": [round(rng.uniform(0.5, 1.5), 2)] * 3})
    return {"kind": "template", "name": name, "objects": objects}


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
    ap.add_argument("--host", default="127.0.0.1")
    a = ap.parse_args()
    rng = random.Random(a.seed)
    out = os.path.abspath(a.out)
    content = os.path.join(out, "content")
    hot = os.path.join(out, "hot")
    for d in (content, hot):
        shutil.rmtree(d, ignore_errors=True)
    copy_scripts(os.path.join(HERE, "lua"), os.path.join(content, "lua"), a.host)

    # Scene data: placeholders until the streamed world lands; the bootstrap extracts them.
    write(os.path.join(content, "object.bin"), "demo object.bin seed %d\n" % a.seed)
    write(os.path.join(content, "taskBuild.bin"), "demo taskBuild.bin seed %d\n" % a.seed)

    bundles = []
    for i in range(a.props):
        name = "Prop%02d" % i
        bundles.append({"debugName": "Assets/Prefabs/%s.prefab" % name, "file": "prop%02d.ab" % i,
                        "type": "Root", "assets": [prop_template(name, rng)]})
    description = {
        "depForm": "text",
        "bundles": bundles,
        "plainBundles": [{"name": "lua/lua", "assets": [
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

    # The update: one changed script (plain text passes the loader's cipher) and one new bundle.
    copy_scripts(os.path.join(HERE, "hot", "lua"), os.path.join(hot, "lua"), a.host)
    extra_dir = os.path.join(out, "extra")
    shutil.rmtree(extra_dir, ignore_errors=True)
    extra = {"bundles": [{"debugName": "Assets/Prefabs/Billboard.prefab", "file": "billboard.ab", "type": "Root",
                          "assets": [prop_template("Billboard", rng)]}]}
    write(os.path.join(extra_dir, "extra.json"), json.dumps(extra, indent=1))
    pack(a.truckcore, os.path.join(extra_dir, "extra.json"), os.path.join(extra_dir, "out"))
    os.makedirs(os.path.join(hot, "AssetBundles"), exist_ok=True)
    shutil.copy(os.path.join(extra_dir, "out", "AssetBundles", "billboard.ab"),
                os.path.join(hot, "AssetBundles", "billboard.ab"))
    lines = ["lua/lua.kestra|installed|1.0.0.0"]
    for rel in ("lua/Logic/Game.lua", "AssetBundles/billboard.ab"):
        lines.append("%s|%s|1.0.0.1" % (rel, md5(os.path.join(hot, rel))))
    write(os.path.join(hot, "files.txt"), "\n".join(lines) + "\n")
    print("demo: package %s, update %s (%d files)" % (os.path.join(out, "game.apk"), hot, len(lines) - 1))
    return 0


if __name__ == "__main__":
    sys.exit(main())
