-- The panels' modules: each panel's LuaBehaviour calls the table named like the panel.
LoadingPanel = {}
function LoadingPanel.Awake(go) print("demo: panel " .. go.name .. " up") end
function LoadingPanel.Start() end

HUDPanel = {}
function HUDPanel.Awake(go)
    print("demo: panel " .. go.name .. " up")
    HUDPanel.speed = LuaFramework.Util.Child(go, "Speed")
end
function HUDPanel.Start() end

Panels = {}

-- The UI root the panel manager puts panels under: the scene object tagged "GuiCamera".
function Panels.Root()
    if IsNull(Engine.Entity.FindByTag("GuiCamera")) then
        local root = Engine.Entity.New("UIRoot")
        root.tag = "GuiCamera"
    end
    return LuaFramework.LuaHelper.GetPanelManager()
end

function Panels.Loading() Panels.Root():CreatePanel("Loading") end

function Panels.Hud()
    local panels = Panels.Root()
    panels:ClosePanel("Loading")
    -- The shell's loading screen (its progress bar) stays over the picture until a game closes it.
    local shell = Engine.Entity.Find("LoadingCanvas")
    if shell then shell:SetActive(false) end
    panels:CreatePanel("HUD", function(go) print("demo: hud shown") end)
end
