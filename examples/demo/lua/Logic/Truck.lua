-- The truck's script, attached to its GameBehaviour: reports where it is now and then.
Truck = { __cname = "Truck", next = 0 }

function Truck.Awake(self, go, comp)
    print("demo: truck awake " .. go.name)
end

function Truck.Start(self, go)
    print("demo: truck start")
end

function Truck.GameUpdate(self, go)
    local t = Engine.Time.time
    if t >= Truck.next then
        Truck.next = t + 15
        local p = go.transform.position
        print(string.format("demo: truck at %.0f %.0f", p.x, p.z))
    end
end
