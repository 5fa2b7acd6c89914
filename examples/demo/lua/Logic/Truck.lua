-- The truck's script, attached to its GameBehaviour: drives round the loop road through the
-- input axes (the autopilot) and reports where it is now and then.
Truck = { __cname = "Truck", next = 0 }

-- The generator writes the loop road's radius here.
local RADIUS = @LOOP_RADIUS@
local CRUISE = 22  -- metres per second

function Truck.Awake(self, go, comp)
    print("demo: truck awake " .. go.name)
end

function Truck.Start(self, go)
    print("demo: truck start")
end

-- Aims at the loop a few metres ahead, counter-clockwise seen from above.
local function drive(go)
    local p, f = go.transform.position, go.transform.forward
    local ahead = math.atan2(p.z, p.x) + 12 / RADIUS
    local want = math.atan2(RADIUS * math.cos(ahead) - p.x, RADIUS * math.sin(ahead) - p.z)
    local err = math.deg(want - math.atan2(f.x, f.z))
    while err > 180 do err = err - 360 end
    while err < -180 do err = err + 360 end
    local dt = Engine.Time.deltaTime
    local speed = 0
    if Truck.last and dt > 0 then
        speed = ((p.x - Truck.last.x) * f.x + (p.z - Truck.last.z) * f.z) / dt
    end
    Truck.last = p
    Engine.Input.SetAxis("Horizontal", math.max(-1, math.min(1, err / 20)))
    Engine.Input.SetAxis("Vertical", speed < CRUISE and 1 or 0)
end

-- How far round the loop the truck has come since its start, in radians.
local function travelled(p)
    local angle = math.atan2(p.z, p.x)
    Truck.startAngle = Truck.startAngle or angle
    local d = angle - Truck.startAngle
    while d < 0 do d = d + 2 * math.pi end
    return d
end

function Truck.GameUpdate(self, go)
    drive(go)
    -- (Past half the loop is behind the start: the first frames' jitter.)
    local d = travelled(go.transform.position)
    if not Truck.quarter and d >= math.pi / 2 and d < math.pi then
        Truck.quarter = true
        print("demo: truck a quarter round the loop")
    end
    local t = Engine.Time.time
    if t >= Truck.next then
        Truck.next = t + 15
        local p = go.transform.position
        print(string.format("demo: truck at %.0f %.0f", p.x, p.z))
    end
end
