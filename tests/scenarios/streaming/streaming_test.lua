-- Scene streaming as the scripts drive it: the scene data file the update brought
-- (object.bin, from game/scene.json) read by the data component, its lists and records
-- edited in place, the objects handed to a stream component, which shows the one near
-- its detector and asks the scripts for its template.
local function V(x, y, z) return Engine.Vector3.New(x, y, z) end

describe("the scene data", function()
    it("reads the data file into records a script edits in place", function()
        local holder = Engine.Entity.New("World")
        local reader = holder:AddComponent("QuadTreeDataBehaviour")
        assert.are.equal(LuaFramework.Util.DataPath .. "object.bin", reader:GetPath("object.bin"))
        local data = reader:LoadTreeData("object.bin")
        assert.is_true(IsInstanceOf(data, QuadTreeData))
        assert.are.equal(400, data.size.x)
        assert.are.equal(V(400, 20, 400), data:bounds().size)
        local objects = data.loadObjects
        assert.are.equal(2, #objects)
        local cone = objects[1]
        assert.is_true(IsInstanceOf(cone, SceneObjectSerializable))
        assert.are.equal("RoadCone", cone.m_name)
        assert.are.equal("Assets/Models/Cone.entity", cone.m_ResPath)
        assert.are.equal(90, cone.m_Rotation.y)
        assert.is_nil(objects[2].m_ResPath)

        -- A field of a record, a member of its vector and an appended record stay.
        cone.m_value = 30
        cone.m_Position.y = 2
        local added = SceneObjectSerializable.New()
        added.m_name = "Added"
        added.center = Vector3Serializable.New(V(5, 0, 5))
        added.size = Vector3Serializable.New(1, 1, 1)
        objects:Add(added)
        assert.are.equal(30, data.loadObjects[1].m_value)
        assert.are.equal(2, data.loadObjects[1].m_Position.y)
        assert.are.equal(V(10, 2, 10), data.loadObjects[1].m_Position:Vector())
        assert.are.equal(3, data.loadObjects.Count)
        assert.are.equal("Added", data.loadObjects[3].m_name)
        objects:RemoveAt(3)
        assert.are.equal(2, #data.loadObjects)
        assert.has_error(function() return objects[5] end, "index 5 is out of range")
        local names = {}
        for _, o in ipairs(objects) do names[#names + 1] = o.m_name end
        assert.are.same({ "RoadCone", "FarMarker" }, names)
        assert.are.equal(2, #objects:ToTable())
        data.center.x = 1
        assert.are.equal(1, data.center.x)
        assert.are.equal(Vector3Serializable.New(0, 0, 0).x, Vector3Serializable.New().x)

        -- The component's own data and build list.
        reader.data = data
        assert.are.equal(2, #reader:GetSceneObjects())
        assert.are.equal(V(400, 20, 400), reader:GetBounds().size)
        assert.is_nil(reader.builds)
        reader.builds = {}
        local build = BuildInfo.New()
        build.tag = "Depot"
        build.pos = Vector3Serializable.New(1, 2, 3)
        reader.builds:Add(build)
        reader.builds[1].pos.z = 9
        assert.are.equal(9, reader.builds[1].pos.z)
        assert.are.equal("Depot", reader.builds[1].tag)
        local board = GuideBoardData.New()
        board.names = { "North", "South" }
        assert.are.same({ "North", "South" }, board.names:ToTable())
        assert.are.equal(reader.data, reader:LoadPlayerData(reader:GetPath("object.bin")) and reader.data)
        assert.has_error(function() reader:LoadTreeData("../outside.bin") end)
    end)

    it("streams the objects near the detector and asks the scripts for templates", function()
        local shown = {}
        local cones
        Tarvo.ABSystem.AssetBundleManager.Instance:Load("Assets/Models/Cone.entity", function(info) cones = info end)
        while not cones do coroutine.step(1) end
        function Game.quadTreeShow(object, parent)
            assert.is_true(IsInstanceOf(object, TestSceneObject))
            object.m_template = cones.mainObject
            shown[#shown + 1] = "template for " .. object.m_name
        end
        function Game.quadTreeOnShow(object) shown[#shown + 1] = "shown " .. object.m_name end
        function Game.quadTreeOnHide(object) shown[#shown + 1] = "hidden " .. object.m_name end

        local data = Engine.Entity.New("World"):AddComponent("QuadTreeDataBehaviour"):LoadTreeData("object.bin")
        local objects = data:GetLoadObjects()
        assert.are.equal(2, #objects)
        assert.is_true(objects[1]:Contains(V(10, 0, 10)))
        assert.are.equal(V(10, 0, 10), objects[1].m_Position)
        assert.are.equal(V(4, 4, 4), objects[1].Bounds.size)
        local back = SceneObjectSerializable.New(objects[1])
        assert.are.equal("RoadCone", back.m_name)
        assert.are.equal("RoadCone", back:SceneObject().m_name)

        local truck = Engine.Entity.New("Truck")
        local detector = truck:AddComponent("SceneTransformDetector")
        assert.is_true(IsInstanceOf(detector, SceneDetectorBase))
        detector.detectorSize = V(20, 20, 20)
        truck.transform.position = V(10, 0, 10)
        local stream = Engine.Entity.New("Stream"):AddComponent("QuadTreeStreamBehaviour")
        stream.treeType = TreeType.QuadTree
        stream.asyn = false
        stream.detector = detector
        stream:SetObject(data:bounds(), objects)
        assert.are.equal(2, #stream.loadObjects)
        assert.are.equal(V(400, 20, 400), stream.bounds.size)
        assert.are.equal(V(400, 20, 400), stream["bounds.extents"] * 2)
        for _ = 1, 10 do
            if #shown >= 2 then break end
            coroutine.step(1)
        end
        assert.are.same({ "template for RoadCone", "shown RoadCone" }, shown)
        assert.are.equal("Cone(Clone)", objects[1].m_LoadedTemplate.name)
        assert.are.equal(V(10, 0, 10), objects[1].m_LoadedTemplate.transform.position)
        assert.is_nil(objects[2].m_LoadedTemplate)

        for _, name in ipairs({ "OcTree", "LinearQuadTree", "LinearOcTree" }) do
            assert.are.equal("number", type(TreeType[name]), name)
        end
        for _, name in ipairs({ "SceneCameraDetector", "SceneCameraExDetector", "SceneTransformExDetector" }) do
            local d = Engine.Entity.New(name):AddComponent(name)
            assert.is_true(IsInstanceOf(d, SceneDetectorBase), name)
            assert.are.equal(V(0, 0, 0), d.Position)
        end
        local ex = Engine.Entity.New("Wide"):AddComponent("SceneTransformExDetector")
        ex.leftExtDis = 5
        assert.are.equal(5, ex.leftExtDis)
    end)
end)
