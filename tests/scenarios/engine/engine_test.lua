-- The host engine as a script sees it: scene objects and their components, transforms,
-- the value types, time, the platform facts, stored settings, the log, routines, the
-- animator's IK pass and a scripted behaviour's frame events.
local V3 = Engine.Vector3

describe("scene objects", function()
    it("are made, named, tagged, found and destroyed", function()
        local truck = Engine.Entity.New("ScenarioTruck")
        assert.is_true(IsInstanceOf(truck, Engine.Entity))
        assert.is_true(IsInstanceOf(truck, Engine.Object))
        truck.tag = "Player"
        truck.layer = 5
        assert.are.equal(truck, Engine.Entity.Find("ScenarioTruck"))
        assert.are.equal(truck, Engine.Entity.FindByTag("Player"))
        assert.are.equal(1, #Engine.Entity.FindAllByTag("Player"))
        assert.is_true(truck:CompareTag("Player"))
        assert.are.equal(5, truck.layer)
        assert.are.equal("ScenarioTruck", truck:ToString():match("ScenarioTruck"))
        assert.is_true(truck:GetId() ~= Engine.Entity.New():GetId())
        Engine.Entity.KeepAcrossScenes(truck)
        assert.are.equal("string", type(truck.scene))

        truck:SetActive(false)
        assert.is_false(truck.active)
        Engine.Object.Destroy(truck)
        assert.is_true(IsNull(truck))
        coroutine.step(1)
        assert.is_nil(Engine.Entity.Find("ScenarioTruck"))
        local gone = Engine.Entity.New("Gone")
        Engine.Object.DestroyImmediate(gone)
        assert.is_true(IsNull(gone))
    end)

    it("carry components added by type name, which know their object", function()
        local go = Engine.Entity.New("Holder")
        go.tag = "Prop"
        local behaviour = go:AddComponent("BaseBehaviour")
        assert.is_true(IsInstanceOf(behaviour, Engine.Behaviour))
        assert.is_true(IsInstanceOf(behaviour, Engine.Component))
        assert.are.equal(go, behaviour.entity)
        assert.are.equal(go.transform, behaviour.transform)
        assert.are.equal("Prop", behaviour.tag)
        assert.is_true(behaviour:CompareTag("Prop"))
        assert.are.equal(behaviour, go:GetComponent("BaseBehaviour"))
        assert.is_nil(go:GetComponent("AudioSource"))
        assert.is_true(behaviour.activeAndEnabled)
        behaviour.enabled = false
        assert.is_false(behaviour.activeAndEnabled)
        assert.is_false(behaviour:IsInvoking())
        behaviour:CancelInvoke()
        behaviour:StopAllRoutines()
        assert.has_error(function() go:AddComponent("NoSuchComponent") end)
    end)

    it("raise the frame events of a scripted behaviour in the engine's order", function()
        local calls = {}
        local go = Engine.Entity.New("Scripted")
        local behaviour = go:AddComponent("GameBehaviour")
        behaviour:AddLuaFunc({
            Awake = function() calls[#calls + 1] = "Awake" end,
            Start = function() calls[#calls + 1] = "Start" end,
            GameUpdate = function() calls[#calls + 1] = "Update" end,
            GameLateUpdate = function() calls[#calls + 1] = "LateUpdate" end,
            GameOnDisable = function() calls[#calls + 1] = "OnDisable" end,
            OnDestroy = function() calls[#calls + 1] = "OnDestroy" end,
        })
        assert.are.same({ "Awake" }, calls)
        assert.are.equal("table", type(behaviour:getTable()))
        coroutine.step(2)
        assert.are.same({ "Awake", "Start", "Update", "LateUpdate", "Update" }, calls)
        Engine.Object.Destroy(go)
        coroutine.step(1)
        -- A destroyed object hears no more frame events, only its end.
        assert.are.same({ "Update", "OnDisable", "OnDestroy" }, { unpack(calls, #calls - 2) })
    end)

    it("hold the scene objects injected into a script's component", function()
        local go = Engine.Entity.New("Injected")
        local injection = go:AddComponent("InjectionBehaviour")
        local a, b = Engine.Entity.New("A"), Engine.Entity.New("B")
        injection.Injections = { a, b }
        assert.are.same({ a, b }, injection.Injections)
        -- Only scene objects: a component is refused and the list stays.
        assert.has_error(function() injection.Injections = { go.transform } end)
        assert.are.same({ a, b }, injection.Injections)
    end)

    it("run the animator's IK pass once a frame per layer", function()
        local go = Engine.Entity.New("Rigged")
        local animator = go:AddComponent("Animator")
        animator.layerCount = 2
        animator.speed = 2
        local layers = {}
        go:AddComponent("GameBehaviour"):AddLuaFunc({
            OnAnimatorIK = function(self, obj, layer) layers[#layers + 1] = layer end,
        })
        coroutine.step(2)
        -- Every frame that heard the pass heard both layers in order, after the advance.
        assert.is_true(#layers >= 2 and #layers % 2 == 0, #layers .. " call(s)")
        for i = 1, #layers, 2 do assert.are.same({ 0, 1 }, { layers[i], layers[i + 1] }) end
        assert.is_true(animator.playbackTime >= #layers / 2 * 2 * Engine.Time.deltaTime - 1e-4)
        assert.has_error(function() animator.layerCount = 0 end)
    end)
end)

describe("transforms", function()
    it("place children in their parent's frame", function()
        local parent = Engine.Entity.New("Parent").transform
        local child = Engine.Entity.New("Child").transform
        parent.position = V3.New(10, 0, 0)
        parent.eulerAngles = V3.New(0, 90, 0)
        child:SetParent(parent, false)
        child.localPosition = V3.New(0, 0, 1)
        assert.are.equal(parent, child.parent)
        assert.are.equal(parent, child.root)
        assert.is_true(child:IsChildOf(parent))
        assert.are.equal(1, parent.childCount)
        assert.are.equal(child, parent:GetChild(0))
        assert.are.equal(child, parent:Find("Child"))
        -- Left-handed, y up: a quarter turn about y takes z forward to x.
        assert.near(11, child.position.x, 1e-4)
        assert.near(0, child.position.z, 1e-4)
        assert.near(1, parent.forward.x, 1e-4)
        assert.near(-1, parent.right.z, 1e-4)
        assert.near(1, parent.up.y, 1e-4)
        local p = parent:TransformPoint(V3.New(0, 0, 2))
        assert.near(12, p.x, 1e-4)
        local back = parent:InverseTransformPoint(p)
        assert.near(2, back.z, 1e-4)
        assert.near(1, parent:TransformDirection(V3.forward).x, 1e-4)
        assert.near(1, parent:InverseTransformDirection(V3.right).z, 1e-4)

        parent.localScale = V3.New(2, 2, 2)
        assert.near(2, child.worldScale.x, 1e-4)
        -- A translation is in world units along the object's own axes.
        child:Translate(0, 1, 0)
        assert.near(0.5, child.localPosition.y, 1e-4)
        child:Translate(V3.New(0, 1, 0))
        assert.near(1, child.localPosition.y, 1e-4)
        child.localEulerAngles = V3.New(0, 0, 0)
        child:Rotate(0, 45, 0)
        assert.near(45, child.localEulerAngles.y, 1e-3)
        child:Rotate(V3.New(0, 45, 0))
        assert.near(90, child.localEulerAngles.y, 1e-3)
        child.localRotation = Engine.Quaternion.identity
        assert.near(90, child.rotation.eulerAngles.y, 1e-3)

        child:LookAt(V3.New(100, 0, 0))
        assert.near(90, child.eulerAngles.y, 1e-2)
        local target = Engine.Entity.New("Target").transform
        target.position = V3.New(child.position.x, child.position.y, child.position.z + 5)
        child:LookAt(target)
        assert.near(0, child.eulerAngles.y, 1e-2)
    end)

    it("keep their siblings in order", function()
        local parent = Engine.Entity.New("Row").transform
        local a = Engine.Entity.New("A").transform
        local b = Engine.Entity.New("B").transform
        a:SetParent(parent)
        b:SetParent(parent)
        assert.are.equal(1, b:GetSiblingIndex())
        b:SetAsFirstSibling()
        assert.are.equal(0, b:GetSiblingIndex())
        b:SetAsLastSibling()
        assert.are.equal(1, b:GetSiblingIndex())
        b:SetSiblingIndex(0)
        assert.are.equal(b, parent:GetChild(0))
        parent:DetachChildren()
        assert.are.equal(0, parent.childCount)
        assert.is_nil(a.parent)
    end)
end)

describe("value types", function()
    it("compute as the engine does", function()
        local a, b = V3.New(1, 2, 3), V3.New(4, 6, 3)
        assert.are.equal(V3.New(5, 8, 6), a + b)
        assert.are.equal(V3.New(3, 4, 0), b - a)
        assert.are.equal(V3.New(2, 4, 6), a * 2)
        assert.are.equal(V3.New(0.5, 1, 1.5), a / 2)
        assert.are.equal(V3.New(-1, -2, -3), -a)
        assert.are.equal(5, V3.Distance(a, b))
        assert.are.equal(25, V3.Dot(a, b))
        assert.are.equal(V3.New(0, 0, 1), V3.Cross(V3.right, V3.up))
        assert.near(90, V3.Angle(V3.right, V3.up), 1e-4)
        assert.are.equal(V3.New(2.5, 4, 3), V3.Lerp(a, b, 0.5))
        assert.are.equal(V3.New(1, 2, 4), V3.MoveTowards(a, V3.New(1, 2, 10), 1))
        assert.are.equal(V3.New(4, 12, 9), V3.Scale(a, b))
        assert.near(1, V3.Normalize(b).magnitude, 1e-5)
        assert.near(1, b.normalized.magnitude, 1e-5)
        assert.are.equal(14, a.sqrMagnitude)
        assert.near(math.sqrt(14), V3.Magnitude(a), 1e-5)
        local copy = V3.Clone(a)
        copy.x = 9
        assert.are.equal(1, a.x)
        assert.are.equal(V3.New(1, 2, 0), V3.New(1, 2))
        assert.are.equal(V3.zero, V3.New())
        assert.are.equal(V3.one, -V3.New(-1, -1, -1))
        assert.are.equal(V3.back, -V3.forward)
        assert.are.equal(V3.left, -V3.right)
        assert.are.equal(V3.down, -V3.up)
        assert.are.equal("string", type(tostring(a)))

        local V2 = Engine.Vector2
        assert.are.equal(V2.New(4, 6), V2.New(1, 2) + V2.New(3, 4))
        assert.are.equal(V2.New(2, 2), V2.New(3, 4) - V2.New(1, 2))
        assert.are.equal(V2.New(2, 2), V2.one * 2)
        assert.are.equal(5, V2.Distance(V2.zero, V2.New(3, 4)))
        assert.are.equal(11, V2.Dot(V2.New(1, 2), V2.New(3, 4)))
        assert.are.equal(V2.New(1.5, 2), V2.Lerp(V2.New(1, 2), V2.New(2, 2), 0.5))
        assert.are.equal(5, V2.New(3, 4).magnitude)
        assert.near(1, V2.New(3, 4).normalized.magnitude, 1e-5)
        assert.are.equal(V2.New(0, 0), V2.New())

        local V4 = Engine.Vector4
        assert.are.equal(V4.New(2, 2, 2, 2), V4.New(1, 1, 1, 1) + V4.New(1, 1, 1, 1))
        assert.are.equal(V4.New(0, 0, 0, 0), V4.New(1, 1, 1, 1) - V4.New(1, 1, 1, 1))

        local Q = Engine.Quaternion
        local turn = Q.Euler(0, 90, 0)
        assert.near(90, turn.eulerAngles.y, 1e-3)
        assert.are.equal(turn, Q.Euler(V3.New(0, 90, 0)))
        assert.near(90, Q.Angle(Q.identity, Q.AngleAxis(90, V3.up)), 1e-3)
        local forward = turn * V3.forward
        assert.near(1, forward.x, 1e-4)
        assert.near(0, Q.Angle(Q.identity, turn * Q.Inverse(turn)), 1e-2)
        assert.near(45, Q.Slerp(Q.identity, turn, 0.5).eulerAngles.y, 1e-2)
        assert.near(90, Q.LookRotation(V3.right).eulerAngles.y, 1e-2)
        assert.near(90, Q.LookRotation(V3.right, V3.up).eulerAngles.y, 1e-2)
        assert.are.equal(Q.identity, Q.New(0, 0, 0, 1))

        local C = Engine.Color
        assert.are.equal(C.New(1, 0, 0, 1), C.red)
        assert.are.equal(C.New(1, 1, 1), C.white)
        assert.are.equal(C.New(0.5, 0.5, 0.5, 1), C.Lerp(C.black, C.white, 0.5))
        assert.are.equal(0, C.clear.a)
        assert.are.equal(1, C.green.g + C.blue.b - 1)

        local box = Engine.Bounds.New(V3.zero, V3.New(2, 2, 2))
        assert.are.equal(V3.one, box.extents)
        assert.are.equal(V3.New(-1, -1, -1), box.min)
        assert.are.equal(V3.one, box.max)
        assert.is_true(box:Contains(V3.New(0.5, 0, 0)))
        assert.is_false(box:Contains(V3.New(2, 0, 0)))
        assert.is_true(box:Intersects(Engine.Bounds.New(V3.New(1.5, 0, 0), V3.one)))
        box.center = V3.New(5, 0, 0)
        box.size = V3.New(4, 4, 4)
        assert.are.equal(V3.New(3, -2, -2), box.min)
        box.extents = V3.one
        assert.are.equal(V3.New(2, 2, 2), box.size)
        assert.are.equal(V3.zero, Engine.Bounds.New().size)
    end)
end)

describe("the engine's statics", function()
    it("tell the time, the platform and the screen", function()
        local t, frame = Engine.Time.time, Engine.Time.frameCount
        coroutine.step(2)
        assert.near(t + 2 * Engine.Time.deltaTime, Engine.Time.time, 1e-4)
        assert.are.equal(frame + 2, Engine.Time.frameCount)
        assert.near(Engine.Time.deltaTime, Engine.Time.unscaledDeltaTime, 1e-6)
        assert.is_true(Engine.Time.realtimeSinceStartup >= 0)
        assert.near(0.02, Engine.Time.fixedDeltaTime, 1e-6)
        Engine.Time.timeScale = 0.5
        coroutine.step(1)
        assert.near(Engine.Time.unscaledDeltaTime * 0.5, Engine.Time.deltaTime, 1e-6)
        Engine.Time.timeScale = 1

        local A = Engine.Application
        assert.are.equal(Engine.Platform.Android, A.platform)
        assert.is_true(A.isMobilePlatform)
        assert.is_false(A.isEditor)
        assert.are.equal("string", type(A.dataPath))
        assert.are.equal("string", type(A.streamingAssetsPath))
        assert.are.equal(LuaFramework.Util.persistentDataPath, A.persistentDataPath .. "/")
        assert.are.equal(Engine.Reachability.ViaLocalNetwork, A.reachability)
        assert.are.equal("number", type(Engine.Reachability.NotReachable + Engine.Reachability.ViaCarrier))
        for _, name in ipairs({ "Linux", "LinuxEditor", "Mac", "MacEditor", "Windows", "WindowsEditor", "iPhone" }) do
            assert.are.equal("number", type(Engine.Platform[name]), name)
        end
        A.targetFrameRate = 30
        assert.are.equal(30, A.targetFrameRate)

        assert.are.equal(1280, Engine.Screen.width)
        assert.are.equal(720, Engine.Screen.height)
        assert.are.equal("number", type(Engine.Screen.dpi))
        Engine.Screen.sleepTimeout = -1
        assert.are.equal(-1, Engine.Screen.sleepTimeout)
        Engine.Screen.SetResolution(800, 600)
        assert.are.equal(800, Engine.Screen.width)
        Engine.Screen.SetResolution(1280, 720)
    end)

    it("keep stored settings across a save", function()
        local S = Engine.StoredSettings
        S.SetInt("scenario.int", 7)
        S.SetFloat("scenario.float", 1.5)
        S.SetString("scenario.text", "cab")
        S.Save()
        assert.are.equal(7, S.GetInt("scenario.int"))
        assert.are.equal(1.5, S.GetFloat("scenario.float"))
        assert.are.equal("cab", S.GetString("scenario.text"))
        assert.are.equal(3, S.GetInt("scenario.none", 3))
        assert.are.equal(0, S.GetInt("scenario.none"))
        assert.are.equal(2.5, S.GetFloat("scenario.none", 2.5))
        assert.are.equal("", S.GetString("scenario.none"))
        assert.are.equal("x", S.GetString("scenario.none", "x"))
        local file = LuaFramework.Util.GetFileText(Engine.Application.persistentDataPath .. "/stored-settings.json")
        assert.matches('"scenario.text"', file, 1, true)
        S.DeleteKey("scenario.int")
        assert.is_false(S.HasKey("scenario.int"))
        assert.is_true(S.HasKey("scenario.text"))
        S.DeleteAll()
        assert.is_false(S.HasKey("scenario.text"))
    end)

    it("log at three levels and wait for routines and scene loads", function()
        Engine.Log.Info("scenario: an info")
        Engine.Log.Warning("scenario: a warning")
        local ran = false
        local check = LuaFramework.LuaHelper.GetGameManager():CheckVersion()
        assert.is_true(IsInstanceOf(check, Engine.RoutineOperation))
        coroutine.www(check)
        assert.is_true(check.isDone)
        local load = LuaFramework.Util.LoadLevelAsync("Loading")
        assert.is_true(IsInstanceOf(load, Engine.SceneLoadOperation))
        coroutine.www(load)
        assert.is_true(load.isDone)
        -- The scene load destroyed what was not kept; the managers' object is kept.
        assert.is_false(IsNull(LuaFramework.AppFacade.Instance.AppGameManager))
    end)

    it("keep the gizmo pass's selection for its editor mode", function()
        local go = Engine.Entity.New("Selected")
        Engine.GizmoPass.selection = go
        assert.are.equal(go, Engine.GizmoPass.selection)
        Engine.GizmoPass.selection = nil
        assert.is_nil(Engine.GizmoPass.selection)
    end)
end)
