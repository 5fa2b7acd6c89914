-- The bundles of the packed game as the scripts reach them: the bundle manager with its
-- records, loaders, dependency file and path resolver; the resource manager's plain
-- bundles with their manifest; and the assets inside (templates, meshes, materials,
-- sprites, texts).
local AB = Tarvo.ABSystem
local manager = AB.AssetBundleManager.Instance

-- Loads through the bundle manager and waits for the record.
local function Load(path)
    local record
    local loader = manager:Load(path, function(info) record = info end)
    while not record do coroutine.step(1) end
    return record, loader
end

describe("the bundle manager", function()
    it("is ready, with the package's dependency file read", function()
        assert.is_true(IsInstanceOf(manager, AB.AssetBundleManager))
        assert.are.equal(manager, LuaFramework.LuaHelper.GetResManager().assetBundleManager)
        -- Its dependency file is read in the background; the game's start does not wait.
        for _ = 1, 60 do
            if manager.InitState == AB.AssetBundleManager.EnumInitState.Finish then break end
            coroutine.step(1)
        end
        assert.are.equal(AB.AssetBundleManager.EnumInitState.Finish, manager.InitState)
        assert.are.equal("string", type(AB.AssetBundleManager.NAME))
        assert.is_true(AB.AssetBundleManager.MAX_REQUEST > 0)
        local v = AB.AssetBundleManager.version
        assert.are.equal(tostring(v), v:ToString())
        assert.are.equal(string.format("%d.%d.%d", v.Major, v.Minor, v.Build), v:ToString())
        AB.AssetBundleManager.enableLog = true
        assert.is_true(AB.AssetBundleManager.enableLog)
        AB.AssetBundleManager.enableLog = false

        local resolver = manager.pathResolver
        assert.is_true(IsInstanceOf(resolver, AB.AssetBundlePathResolver))
        assert.are.equal("dep.all", resolver.DependFileName)
        assert.are.equal("AssetBundles", resolver.BundleSaveDirName)
        assert.matches("cone%.ab$", resolver:GetBundleSourceFile("cone.ab", false))
        assert.are.equal("string", type(resolver.BundleCacheDir))

        local reader = manager.depInfoReader
        assert.is_true(IsInstanceOf(reader, AB.AssetBundleDataReader))
        local cone = reader:GetAssetBundleInfo("cone.ab")
        assert.is_true(IsInstanceOf(cone, AB.AssetBundleData))
        assert.are.equal("Assets/Models/Cone.entity", cone.debugName)
        assert.are.equal("cone", cone.shortName)
        assert.are.equal("cone.ab", cone.fullName)
        assert.are.equal(40, #cone.hash)
        assert.are.equal(1, cone.compositeType)
        assert.are.same({ "paint.ab" }, cone.dependencies:ToTable())
        assert.are.equal(cone, reader:GetAssetBundleInfoByShortName("cone"))
        assert.are.equal("cone.ab", reader:GetFullName("cone"))
        reader:Analyze()
        assert.is_true(cone.isAnalyzed)
        assert.are.equal("paint.ab", cone.dependList[1].fullName)
        local word = reader:GetAssetBundleInfoByShortName("word")
        -- Its file was not named: the SHA-1 of its lower-cased asset path.
        assert.matches("^%x+%.ab$", word.fullName)
        assert.are.equal(40 + 3, #word.fullName)
        assert.are.equal("assets.word.bytes", AB.AssetBundleManager.ConvertToABName("Assets/Word.bytes"))
    end)

    it("loads a bundle with its dependencies and counts who holds it", function()
        local progress = {}
        manager.onProgress = function(p)
            assert.is_true(IsInstanceOf(p, AB.AssetBundleLoadProgress))
            progress[#progress + 1] = { p.complete, p.total }
        end
        local record, loader = Load("Assets/Models/Cone.entity")
        manager.onProgress = nil
        assert.is_true(IsInstanceOf(loader, AB.AssetBundleLoader))
        assert.is_true(loader.isComplete)
        assert.are.equal("cone.ab", loader.bundleName)
        assert.are.equal(record, loader.bundleInfo)
        assert.are.equal("cone.ab", loader.bundleData.fullName)
        assert.are.equal("number", type(loader.id + loader.state + loader.prority))
        assert.is_true(#progress > 0)
        assert.are.equal(progress[#progress][2], progress[#progress][1])

        assert.is_true(IsInstanceOf(record, AB.AssetBundleInfo))
        assert.is_true(record.isReady)
        assert.are.equal("cone.ab", record.bundleName)
        assert.are.equal("Assets/Models/Cone.entity", record.data.debugName)
        assert.is_false(manager.isCurrentLoading)
        local cone = record:Instantiate()
        assert.are.equal("Cone", cone.name)
        assert.are.equal("Tip", cone.transform:GetChild(0).entity.name)
        assert.is_not_nil(cone:GetComponent("MeshRenderer"))
        local placed = record:Instantiate(Engine.Vector3.New(1, 2, 3), Engine.Quaternion.identity, false)
        assert.are.equal(Engine.Vector3.New(1, 2, 3), placed.transform.position)

        -- Held by its instances; let go, it is unused once its life time is over.
        local held = record.refCount
        record:Retain()
        assert.are.equal(held + 1, record.refCount)
        record:Release()
        assert.are.equal(held, record.refCount)
        record:Retain(cone)
        record:Release(cone)
        record.minLifeTime = 0
        record:ResetLifeTime()
        assert.are.equal("number", type(record:UpdateReference()))

        local mesh = record:LoadAsset(cone, "ConeMesh")
        assert.is_true(IsInstanceOf(mesh, Engine.Mesh))
        assert.are.equal(3, mesh.vertexCount)
        assert.are.equal(1, mesh.subMeshCount)
        assert.are.equal(3, mesh:GetIndexCount(0))
        assert.are.equal(0, mesh:GetIndexStart(0) + mesh:GetBaseVertex(0))

        local paint = Load("Assets/Materials/Paint.mat")
        local material = paint.mainObject
        assert.is_true(IsInstanceOf(material, Engine.Material))
        assert.are.equal(Engine.Color.New(1, 0.5, 0, 1), material:GetColor("_Color"))
        assert.is_true(material:HasProperty("_Color"))
        material:SetFloat("_Glossiness", 0.25)
        assert.are.equal(0.25, material:GetFloat("_Glossiness"))
        material:SetVector("_Wind", Engine.Vector4.New(1, 2, 3, 4))
        assert.are.equal(Engine.Vector4.New(1, 2, 3, 4), material:GetVector("_Wind"))
        material:SetColor("_Tint", Engine.Color.red)
        assert.are.equal(Engine.Color.red, material:GetColor("_Tint"))
        assert.are.equal("string", type(material.shader))

        Engine.Object.Destroy(cone)
        Engine.Object.Destroy(placed)
    end)

    it("gives a fresh record after a script's unload handler ran", function()
        local record = Load("Assets/Models/Rock.entity")
        record.onUnloaded = function() end
        assert.are.equal("Rock", record:Instantiate().name)
        manager:UnloadUnusedBundle(true)
        coroutine.step(2)
        local again = Load("Assets/Models/Rock.entity")
        again:Retain()
        assert.are.equal("Rock", again:Instantiate().name)
        again:Release()
    end)

    it("hands out sprites and texts of their bundles", function()
        local icons = Load("Assets/UI/Icons.png")
        local red = icons:LoadAssetSingleSprite(icons.mainObject)
        assert.is_true(IsInstanceOf(red, Engine.Sprite))
        assert.are.equal("Red", red.name)
        local blue = icons:LoadAssetSprite(icons.mainObject, "Blue")
        assert.are.equal("Blue", blue.name)
        assert.are.equal("number", type(blue.pixelsPerUnit))
        assert.are.equal(Engine.Vector4.New(0, 0, 0, 0), blue.border)
        assert.is_true(IsInstanceOf(blue.texture, Engine.Texture2D))
        assert.is_true(IsInstanceOf(blue.texture, Engine.Object))
        assert.are.equal(8, blue.texture.width)
        assert.are.equal(4, blue.texture.height)
        local textures = Engine.Entity.New("Atlas"):AddComponent("TexturesBehaviour")
        assert.is_true(IsInstanceOf(textures, TexturesBehaviour))
        textures.m_Textures = { blue, red } -- the sprites it holds
        assert.are.equal(2, #textures.m_Textures)
        assert.are.equal(red, textures.m_Textures[2])
        assert.has_error(function() textures.m_Textures = { blue.texture } end)
        local word = Load("Assets/Word.bytes")
        assert.are.equal(word, manager:GetBundleInfo("Assets/Word.bytes"))
        -- What requires the main object holds the record while it lives.
        local holder = Engine.Entity.New("Reader")
        assert.are.equal(word.mainObject, word:Require(holder))
        assert.are.equal(word.mainObject, word:Require(holder:AddComponent("BaseBehaviour"), false))
        assert.is_true(word:UpdateReference() > 0)
        Engine.Object.Destroy(holder)
        coroutine.step(2)
        assert.are.equal(0, word:UpdateReference())
        assert.is_true(IsInstanceOf(word.mainObject, Engine.TextAsset))
        assert.are.equal("hello", word.mainObject.text)
        assert.are.equal("hello", word.mainObject.bytes)
        manager:RemoveAll()
    end)
end)

describe("the resource manager", function()
    local resources = LuaFramework.LuaHelper.GetResManager()

    it("reads plain bundles by the manifest the update brought", function()
        local manifest = resources.manifest
        assert.is_true(IsInstanceOf(manifest, Engine.AssetBundleManifest))
        local all = manifest:GetAllAssetBundles()
        table.sort(all)
        assert.are.same({ "lua/lua.kestra", "props.kestra", "scenario.kestra" }, all)
        assert.are.same({}, manifest:GetAllDependencies("props.kestra"))
        assert.are.same({}, manifest:GetDirectDependencies("props.kestra"))
        assert.are.same({}, manifest:GetAllAssetBundlesWithVariant())

        local props = resources:LoadAssetBundle("props")
        assert.is_true(IsInstanceOf(props, Engine.AssetBundle))
        assert.are.equal(props, resources:LoadAssetBundle("props.kestra"))
        assert.is_true(props.isLoaded)
        assert.is_true(props:Contains("Crate"))
        local names = props:GetAllAssetNames()
        table.sort(names)
        assert.are.same({ "Barrel", "Crate" }, names)
        assert.are.equal("Barrel", props.mainAsset.name)
        assert.are.equal("Prop", props:LoadAsset("Crate").tag)

        local got
        resources:LoadTemplate("Props", { "Barrel", "Crate", "Missing" }, function(objects) got = objects end)
        assert.are.equal(2, #got)
        assert.are.equal("Crate", got[2].name)

        local record
        resources:Load("Assets/Word.bytes", function(info) record = info end)
        while not record do coroutine.step(1) end
        assert.are.equal("hello", record.mainObject.text)
        assert.has_error(function() resources:LoadAssetBundle("../outside") end)
    end)

    it("opens a bundle file of the engine's own", function()
        local path = Tarvo.ABSystem.AssetBundleManager.Instance.pathResolver:GetBundleSourceFile("horn.ab", false)
        local bundle = Engine.AssetBundle.LoadFromFile(LuaFramework.Util.DataPath .. "props.kestra")
        assert.is_true(bundle:Contains("Barrel"))
        bundle:Unload(true)
        assert.is_false(bundle.isLoaded)
        local bytes = LuaFramework.Util.GetFileText(LuaFramework.Util.DataPath .. "props.kestra")
        local again = Engine.AssetBundle.LoadFromMemory(bytes)
        assert.is_true(again:Contains("Crate"))
        again:Unload(false)
        assert.are.equal("string", type(path))
    end)
end)
