-- The UI as the scripts build it: a panel from its bundle (scenario.kestra) under the UI
-- root with its widgets kept, a tap from the player's input (input.txt) reaching the
-- script through the panel's click, every widget type made by name, the pager and the
-- debug drawing.
local panels = LuaFramework.LuaHelper.GetPanelManager()

describe("a panel", function()
    it("comes from its bundle with its widgets, and a tap on its button reaches the script", function()
        local root = Engine.Entity.New("UIRoot")
        root.tag = "GuiCamera"
        local heard = {}
        ScenarioPanel = {
            Awake = function(go) heard[#heard + 1] = "Awake " .. go.name end,
            Start = function() heard[#heard + 1] = "Start" end,
        }
        local made
        panels:CreatePanel("Scenario", function(go) made = go end)
        panels:CreatePanel("Scenario") -- there already: nothing
        assert.are.equal(root.transform, panels.Parent)
        assert.are.equal("ScenarioPanel", made.name)
        assert.are.equal(root.transform, made.transform.parent)
        assert.are.equal(1, root.transform.childCount)
        for _, w in ipairs({ { "", "Canvas" }, { "", "CanvasScaler" }, { "", "UiRaycaster" }, { "OkButton", "Button" },
            { "OkButton", "Image" }, { "OkButton/Label", "Text" }, { "Pages", "PageView" }, { "Pages", "ScrollView" },
            { "Map", "CircleRaycastMask" }, { "Map", "UiPinchZoom" }, { "Hud", "FPSCounter" }, { "Hud", "PhotoStick" },
            { "Hud", "SaveRenderTexture" }, { "Hud", "Adapter" } }) do
            local holder = w[1] == "" and made or made.transform:Find(w[1]).entity
            assert.is_not_nil(holder:GetComponent(w[2]), w[1] .. " " .. w[2])
        end

        local behaviour = made:GetComponent("LuaBehaviour")
        assert.is_true(IsInstanceOf(behaviour, LuaFramework.LuaBehaviour))
        assert.is_true(IsInstanceOf(behaviour, LuaFramework.View))
        local button = made.transform:Find("OkButton").entity
        local clicks = {}
        behaviour:AddClick(button, function(go) clicks[#clicks + 1] = go end)
        local frames = 0
        while #clicks == 0 and frames < 300 do
            coroutine.step(1)
            frames = frames + 1
        end
        assert.are.same({ "Awake ScenarioPanel", "Start" }, heard)
        assert.are.equal(button, clicks[1])
        behaviour:RemoveClick(button)
        local after = #clicks
        coroutine.step(40)
        assert.are.equal(after, #clicks)
        behaviour:AddClick(button, function() clicks[#clicks + 1] = "again" end)
        behaviour:ClearClick()
        coroutine.step(40)
        assert.are.equal(after, #clicks)

        panels:ClosePanel("Scenario")
        coroutine.step(2)
        assert.are.equal(0, root.transform.childCount)
    end)
end)

describe("the widgets", function()
    it("are made by their type names", function()
        for _, name in ipairs({ "RectTransform", "Canvas", "CanvasScaler", "UiRaycaster", "EventSystem", "Image",
            "Text", "Button", "ScrollView", "PageView", "PinchZoom", "UiPinchZoom", "CircleRaycastMask",
            "IrregularRaycastMask", "PhotoStick", "SaveRenderTexture", "DrawGizmosBehaviour", "FPSCounter",
            "Adapter" }) do
            local holder = Engine.Entity.New(name)
            local widget = holder:AddComponent(name)
            assert.is_not_nil(widget, name)
            assert.are.equal(widget, holder:GetComponent(name), name)
        end
    end)

    it("page a pager and tell the script of a page change", function()
        local pager = Engine.Entity.New("Pager"):AddComponent("PageView")
        assert.is_true(IsInstanceOf(pager, PageView))
        pager.smooting = 2
        pager.sensitivity = 0.5
        assert.are.equal(2, pager.smooting)
        assert.has_error(function() pager.smooting = "fast" end)
        assert.are.equal(2, pager.smooting)
        local changes = {}
        pager.OnPageChanged = function(page) changes[#changes + 1] = page end
        assert.are.equal(0, pager:GetCurrentPage())
        pager:ReDo(3)
        assert.is_true(pager:pageTo(2))
        assert.are.equal(2, pager:GetCurrentPage())
        assert.is_true(pager:ChangePageByStep(false))
        assert.are.equal(1, pager:GetCurrentPage())
        assert.is_false(pager:pageTo(9))
        assert.are.same({ 2, 1 }, changes)
        pager:OnBeginDrag()
        pager:OnEndDrag()
    end)

    it("draw the debug lines a script hands over, kept in its own list", function()
        local drawer = Engine.Entity.New("Drawer"):AddComponent("DrawGizmosBehaviour")
        assert.is_true(IsInstanceOf(drawer, DrawGizmosBehaviour))
        drawer:AddDraw(Engine.Vector3.zero, Engine.Vector3.one)
        local list = drawer.m_data
        assert.are.equal(1, list.Count)
        assert.are.equal(Engine.Vector3.one, list[1]["end"])
        local segment = DrawGizmosBehaviour.DrawData.New()
        segment.start = Engine.Vector3.up
        segment["end"] = Engine.Vector3.down
        list:Add(segment)
        assert.are.equal(2, #drawer.m_data)
        list[1].start = Engine.Vector3.right -- in place
        assert.are.equal(Engine.Vector3.right, drawer.m_data[1].start)
        drawer.height = 2
        drawer.Lenght = 3
        drawer.m_size = Engine.Vector3.one
        assert.are.equal(3, drawer.Lenght)
        drawer:ClearDraw()
        assert.are.equal(0, list.Count)
    end)

    it("give a script's table its frames", function()
        local calls = {}
        local view = Engine.Entity.New("Scripted"):AddComponent("UIBehaviour")
        assert.is_true(IsInstanceOf(view, UIBehaviour))
        view:AddLuaFunc({
            GameUpdate = function() calls[#calls + 1] = "update" end,
        })
        assert.are.equal("table", type(view:getTable()))
        -- A query for scripts, no hit-test filter: it takes every point.
        assert.is_true(view:AcceptsRaycast(Engine.Vector2.New(5, 0), nil))
        assert.is_false(view:IsTouchedUI())
        coroutine.step(2)
        assert.is_true(#calls >= 1)
    end)
end)
