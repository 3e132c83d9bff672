#!lua name=vynseries
-- The writes of time-series tables that must be atomic on the table's node.
-- KEYS are the table's entry keys (one slot): [1] the entry hash (t type
-- '6', c created ms, m modified ms, n incarnation, x expiry '0', s the
-- columns, w the bucket length in nanoseconds), [2] its tags, [3] the
-- entries carrying it as a tag, [4] a blob's content, [5] the index of the
-- table's buckets (a hash: bucket number -> bytes of rows pushed there).
-- The rows themselves are pushed by the client onto chunk keys of their
-- own, lists of blocks, one per bucket, each on the slot of its bucket;
-- they never pass through the table's node.
-- Numbers stay text: Lua numbers are doubles.

local VERSION = '@VERSION@'

local OK, NOT_FOUND, INCOMPATIBLE, EXISTS = 0, 1, 2, 3
local SERIES = '6'

-- The server's clock as milliseconds, and the incarnation of a new table.
local function clock()
    local t = redis.call('TIME')
    return t[1] .. string.format('%03d', math.floor(tonumber(t[2]) / 1000)), t[1] .. '.' .. t[2]
end

-- Why the entry is no table, or OK and its fields.
local function table_of(keys)
    local found = redis.call('HMGET', keys[1], 't', 's', 'n')
    if not found[1] then return NOT_FOUND end
    if found[1] ~= SERIES or not found[2] then return INCOMPATIBLE end
    return OK, found[3]
end

-- ARGV: columns, bucket length, '1' for IF NOT EXISTS
redis.register_function('vyn_ts_create', function(keys, args)
    local found = redis.call('HMGET', keys[1], 't', 's')
    if found[1] then
        if args[3] ~= '1' then return EXISTS end
        if found[1] == SERIES and found[2] then return OK end
        return INCOMPATIBLE
    end
    local now, incarnation = clock()
    redis.call('DEL', keys[2], keys[3], keys[4], keys[5])
    redis.call('HSET', keys[1], 't', SERIES, 'c', now, 'm', now, 'n', incarnation, 'x', '0',
        's', args[1], 'w', args[2])
    return OK
end)

-- Removes the table; returns its incarnation and buckets, whose chunk keys
-- (in other slots) the client unlinks then. ARGV: '1' for IF EXISTS
redis.register_function('vyn_ts_drop', function(keys, args)
    local code, incarnation = table_of(keys)
    if code == NOT_FOUND and args[1] == '1' then return {OK} end
    if code ~= OK then return {code} end
    local buckets = redis.call('HKEYS', keys[5])
    redis.call('DEL', keys[1], keys[2], keys[3], keys[4], keys[5])
    return {OK, incarnation, buckets}
end)

-- Notes buckets about to get rows, and how many bytes, when the table is
-- still the incarnation the client read. ARGV: incarnation, then bucket and
-- bytes for each bucket.
redis.register_function('vyn_ts_buckets', function(keys, args)
    local code, incarnation = table_of(keys)
    if code ~= OK then return code end
    if incarnation ~= args[1] then return NOT_FOUND end
    for i = 2, #args, 2 do
        redis.call('HINCRBY', keys[5], args[i], args[i + 1])
    end
    local now = clock()
    redis.call('HSET', keys[1], 'm', now)
    return OK
end)

-- ---- reading a chunk on its node ------------------------------------------
-- A chunk is a list of blocks, read as one string: u32 length of the body, u32 rows,
-- then per row its time (i64 seconds, u32 nanoseconds), then per column a
-- presence byte per row and the present values (8 bytes for DOUBLE and
-- INT64, 12 for TIMESTAMP, u32 length and bytes for BLOB and STRING). All
-- little-endian. Seconds are read as two 32-bit halves, so times compare
-- exactly although Lua numbers are doubles.

local DOUBLE, BLOB, INT64, TIMESTAMP, STRING = 0, 1, 2, 3, 5
local RUN = 2000 -- values unpacked per call: the C stack of Lua holds 8000
-- The top bit of a block's row count: the client found its times never
-- going back, so a range is found in it by bisection.
local IN_TIME_ORDER = 2147483648

local function split(text)
    local out = {}
    for part in string.gmatch(text, '[^,]+') do out[#out + 1] = tonumber(part) end
    return out
end

-- Times as {lo, hi, ns}: seconds = hi * 2^32 + lo, hi signed.
local function time_of(bytes)
    if bytes == '' then return nil end
    local lo, hi, ns = struct.unpack('<I4i4I4', bytes)
    return {lo, hi, ns}
end

local function before(alo, ahi, ans, b)
    if ahi ~= b[2] then return ahi < b[2] end
    if alo ~= b[1] then return alo < b[1] end
    return ans < b[3]
end

-- The block at `pos`: its row count, whether its times never go back,
-- and where it ends (one past its last byte).
local function header(s, pos)
    local length, n = struct.unpack('<I4I4', s, pos)
    local stop = pos + 8 + length
    if stop - 1 > #s then error('a block runs past the end') end
    if n >= IN_TIME_ORDER then return n - IN_TIME_ORDER, true, stop end
    return n, false, stop
end

local function bytes_less(a, b)
    local n = math.min(#a, #b)
    for i = 1, n do
        local x, y = string.byte(a, i), string.byte(b, i)
        if x ~= y then return x < y end
    end
    return #a < #b
end

-- One block at `pos`: its row count, times, and per column the presence
-- bytes and where each present value starts and ends.
local function read_block(s, pos, types)
    local n, _, stop = header(s, pos)
    local lo, hi, ns = {}, {}, {}
    local p = pos + 8
    local i = 1
    while i <= n do
        local run = math.min(n - i + 1, RUN)
        local v = {struct.unpack('<' .. string.rep('I4i4I4', run), s, p)}
        for k = 0, run - 1 do
            lo[i + k], hi[i + k], ns[i + k] = v[3 * k + 1], v[3 * k + 2], v[3 * k + 3]
        end
        p = v[3 * run + 1]
        i = i + run
    end
    local columns = {}
    for c = 1, #types do
        local present = {}
        for first = 1, n, RUN do
            local last = math.min(first + RUN - 1, n)
            local run = {string.byte(s, p + first - 1, p + last - 1)}
            for k = 1, #run do present[first + k - 1] = run[k] end
        end
        p = p + n
        local starts, ends = {}, {}
        local t = types[c]
        local width = (t == DOUBLE or t == INT64) and 8 or (t == TIMESTAMP and 12 or nil)
        for r = 1, n do
            if present[r] ~= 0 then
                if width then
                    starts[r] = p
                    p = p + width
                else
                    local size = struct.unpack('<I4', s, p)
                    starts[r] = p + 4
                    p = p + 4 + size
                end
                ends[r] = p - 1
            end
        end
        columns[c] = {present = present, starts = starts, ends = ends}
    end
    if p ~= stop then error('a block does not end where its length says') end
    return n, lo, hi, ns, columns, stop
end

local function in_range(lo, hi, ns, from, to)
    return (not from or not before(lo, hi, ns, from)) and (not to or before(lo, hi, ns, to))
end

-- How many rows of a run of presence bytes have no value. A plain find
-- skips from one zero to the next at memory speed, so a column set in
-- nearly every row costs next to nothing; a sparse one is counted at once.
local function absent_in(flags)
    local absent, at = 0, 1
    while absent < 64 do
        at = string.find(flags, '\0', at, true)
        if not at then return absent end
        absent, at = absent + 1, at + 1
    end
    local _, rest = string.gsub(string.sub(flags, at), '%z', '')
    return absent + rest
end

-- Where each column's values of rows a..b lie in a block of n rows whose
-- times start at `p`: per column the first and one past the last byte of
-- those values, how many are present, and where its presence bytes start;
-- and where the block ends. No row is decoded.
local function sections(s, p, n, types, a, b)
    a, b = a or 1, b or n
    p = p + 12 * n
    local out = {}
    local function present_in(first, last) -- presence bytes p+first-1 .. p+last-1
        if last < first then return 0 end
        return last - first + 1 - absent_in(string.sub(s, p + first - 1, p + last - 1))
    end
    for c = 1, #types do
        local before, inside = present_in(1, a - 1), present_in(a, b)
        local after = present_in(math.max(a, b + 1), n) -- no run: a = n + 1, b = 0
        local flags = p
        p = p + n
        local t = types[c]
        local first, stop
        if t == DOUBLE or t == INT64 or t == TIMESTAMP then
            local width = t == TIMESTAMP and 12 or 8
            first = p + width * before
            stop = first + width * inside
            p = stop + width * after
        else
            for k = 1, before + inside + after do
                if k == before + 1 then first = p end
                p = p + 4 + struct.unpack('<I4', s, p)
                if k == before + inside then stop = p end
            end
            first, stop = first or p, stop or first or p
            if inside == 0 then stop = first end
        end
        out[c] = {first, stop, inside, flags}
    end
    return out, p
end

-- The first of the n rows whose times start at `p` that is not before
-- `t`, in a block in time order (n + 1 when there is none).
local function first_not_before(s, p, n, t)
    local low, high = 1, n + 1
    while low < high do
        local mid = math.floor((low + high) / 2)
        local lo, hi, ns = struct.unpack('<I4i4I4', s, p + 12 * (mid - 1))
        if before(lo, hi, ns, t) then low = mid + 1 else high = mid end
    end
    return low
end

-- Whether the block's times (from `p`, n rows) never go back, and then the
-- run a..b of its rows in [from, to) and the seconds of rows a and b. A
-- block marked in time order is bisected; any other is read through.
local function span(s, p, n, from, to, ordered)
    local function seconds_of(r)
        if r < 1 or r > n then return 0 end
        local lo, hi = struct.unpack('<I4i4', s, p + 12 * (r - 1))
        return hi * 4294967296 + lo
    end
    if ordered then
        local a = from and first_not_before(s, p, n, from) or 1
        local b = (to and first_not_before(s, p, n, to) or n + 1) - 1
        if a > b then a, b = n + 1, 0 end
        return true, a, b, seconds_of(a), seconds_of(b)
    end
    local a, b = n + 1, 0
    local plo, phi, pns = nil, nil, nil
    local flo, fhi, fns = -1, -2147483649, 0 -- before every time
    local tlo, thi, tns = 0, 2147483648, 0   -- after every time
    if from then flo, fhi, fns = from[1], from[2], from[3] end
    if to then tlo, thi, tns = to[1], to[2], to[3] end
    local i = 1
    while i <= n do
        local run = math.min(n - i + 1, RUN)
        local v = {struct.unpack('<' .. string.rep('I4i4I4', run), s, p + 12 * (i - 1))}
        for k = 0, run - 1 do
            local lo, hi, ns = v[3 * k + 1], v[3 * k + 2], v[3 * k + 3]
            if plo and (hi < phi or (hi == phi and (lo < plo or (lo == plo and ns < pns)))) then
                return false
            end
            plo, phi, pns = lo, hi, ns
            local after_from = hi > fhi or (hi == fhi and (lo > flo or (lo == flo and ns >= fns)))
            local before_to = hi < thi or (hi == thi and (lo < tlo or (lo == tlo and ns < tns)))
            if after_from and before_to then
                if a > n then a = i + k end
                b = i + k
            end
        end
        i = i + run
    end
    return true, a, b, seconds_of(a), seconds_of(b)
end

-- The rows of the chunk in [from, to), as blocks of the same form.
local function rows_in_range(s, types, from, to)
    local out = {}
    -- A block whose times go back: row by row.
    local function per_row(pos)
        local n, lo, hi, ns, columns, stop = read_block(s, pos, types)
        local kept = {}
        for r = 1, n do
            if in_range(lo[r], hi[r], ns[r], from, to) then kept[#kept + 1] = r end
        end
        if #kept == 0 then return stop end
        local parts = {}
        for _, r in ipairs(kept) do
            parts[#parts + 1] = struct.pack('<I4i4I4', lo[r], hi[r], ns[r])
        end
        for c = 1, #types do
            local column = columns[c]
            for first = 1, #kept, RUN do
                local flags = {}
                for k = first, math.min(first + RUN - 1, #kept) do
                    flags[#flags + 1] = column.present[kept[k]] ~= 0 and 1 or 0
                end
                parts[#parts + 1] = string.char(unpack(flags))
            end
            for _, r in ipairs(kept) do
                if column.present[r] ~= 0 then
                    local first = column.starts[r]
                    if types[c] ~= DOUBLE and types[c] ~= INT64 and types[c] ~= TIMESTAMP then
                        first = first - 4
                    end
                    parts[#parts + 1] = string.sub(s, first, column.ends[r])
                end
            end
        end
        local body = table.concat(parts)
        out[#out + 1] = struct.pack('<I4I4', #body, #kept) .. body
        return stop
    end
    local pos = 1
    while pos <= #s do
        local n, ordered, stop = header(s, pos)
        local sorted, a, b = span(s, pos + 8, n, from, to, ordered)
        if not sorted then
            pos = per_row(pos)
        else
            local found, last = sections(s, pos + 8, n, types, a, b)
            if last ~= stop then error('a block does not end where its length says') end
            if a == 1 and b == n then
                out[#out + 1] = string.sub(s, pos, stop - 1)
            elseif a <= b then
                -- Rows in time order: those in range are one run, and so
                -- are their cells in each column.
                local parts = {string.sub(s, pos + 8 + 12 * (a - 1), pos + 8 + 12 * b - 1)}
                for c = 1, #types do
                    local flags = found[c][4]
                    parts[#parts + 1] = string.sub(s, flags + a - 1, flags + b - 1)
                    parts[#parts + 1] = string.sub(s, found[c][1], found[c][2] - 1)
                end
                local body = table.concat(parts)
                out[#out + 1] = struct.pack('<I4I4', #body, b - a + 1 + IN_TIME_ORDER) .. body
            end
            pos = stop
        end
    end
    return table.concat(out)
end

-- Adds up the values between first and stop: DOUBLEs as doubles, INT64s
-- as two 32-bit halves (exact; see below).
local function add_values(s, first, stop, double, state)
    local p = first
    while p < stop do
        local run = math.min((stop - p) / 8, RUN)
        local v = {struct.unpack('<' .. string.rep(double and 'd' or 'I4i4', run), s, p)}
        p = v[#v]
        if double then
            local sum = state[2]
            for k = 1, run do sum = sum + v[k] end
            state[2] = sum
        else
            local lo, hi = state[2], state[3]
            for k = 1, 2 * run, 2 do
                lo, hi = lo + v[k], hi + v[k + 1]
                if lo >= 4294967296 then lo, hi = lo - 4294967296, hi + 1 end
            end
            state[2], state[3] = lo, hi
        end
    end
end

local function new_states(items)
    local states = {}
    for k, item in ipairs(items) do
        local kind = item[1]
        if kind == 2 then states[k] = {0, 0}
        elseif kind == 7 then states[k] = {0, 0, 0}
        else states[k] = {0} end
    end
    return states
end

-- Partial aggregates of the chunk's rows in [from, to), per period of
-- `group` seconds (0: one for all), one state per item:
--   0 count(*), 1 count(c): {n}
--   2 sum or avg of a DOUBLE: {n, sum as 8 bytes}; 7 of an INT64: {n, lo, hi}
--     (the exact sum is hi * 2^32 + lo)
--   3 min, 4 max, 5 first, 6 last: {0}, or {1, time, value as stored}
-- and first the present cells of each read column.
-- Counts and sums of a block whose rows in range are one run in one period
-- (`whole` set: all of its rows, in period `whole`) add up the values as
-- they lie, decoding no row.
local function aggregates(s, types, from, to, group, items, read, whole)
    local groups, keys = {}, {}
    local scanned = {}
    for k = 1, #read do scanned[k] = 0 end
    local simple = true
    for _, item in ipairs(items) do
        simple = simple and (item[1] <= 2 or item[1] == 7)
    end
    local function states_of(key)
        local states = groups[key]
        if not states then
            states = new_states(items)
            groups[key] = states
            keys[#keys + 1] = key
        end
        return states
    end
    -- Counts and sums of rows a..b, all in period `key`, as their values lie.
    local function add_span(pos, n, a, b, key, stop)
        local found, last = sections(s, pos + 8, n, types, a, b)
        if last ~= stop then error('a block does not end where its length says') end
        for k, c in ipairs(read) do scanned[k] = scanned[k] + found[c][3] end
        if a > b then return end
        local states = states_of(key)
        for k, item in ipairs(items) do
            local kind, c = item[1], item[2]
            if kind == 0 then
                states[k][1] = states[k][1] + b - a + 1
            elseif c > 0 then
                states[k][1] = states[k][1] + found[c][3]
                if kind ~= 1 then add_values(s, found[c][1], found[c][2], kind == 2, states[k]) end
            end
        end
    end
    local function per_row(pos)
        local n, lo, hi, ns, columns, stop = read_block(s, pos, types)
        local function raw(c, r)
            return string.sub(s, columns[c].starts[r], columns[c].ends[r])
        end
        local function number(c, r)
            return struct.unpack(types[c] == DOUBLE and '<d' or '<I4i4', s, columns[c].starts[r])
        end
        for r = 1, n do
            if in_range(lo[r], hi[r], ns[r], from, to) then
                for k, c in ipairs(read) do
                    if columns[c].present[r] ~= 0 then scanned[k] = scanned[k] + 1 end
                end
                local key = 0
                if group > 0 then key = math.floor((hi[r] * 4294967296 + lo[r]) / group) end
                local states = states_of(key)
                for k, item in ipairs(items) do
                    local kind, c, state = item[1], item[2], states[k]
                    if kind == 0 then
                        state[1] = state[1] + 1
                    elseif c > 0 and columns[c].present[r] ~= 0 then
                        if kind == 1 then
                            state[1] = state[1] + 1
                        elseif kind == 2 then
                            state[1] = state[1] + 1
                            state[2] = state[2] + number(c, r)
                        elseif kind == 7 then
                            local vlo, vhi = number(c, r)
                            state[1] = state[1] + 1
                            state[2] = state[2] + vlo
                            state[3] = state[3] + vhi
                            if state[2] >= 4294967296 then
                                state[2] = state[2] - 4294967296
                                state[3] = state[3] + 1
                            end
                        else
                            local t = types[c]
                            local take = false
                            if kind == 5 then
                                take = state[1] == 0 or before(lo[r], hi[r], ns[r], state[4])
                            elseif kind == 6 then
                                take = state[1] == 0 or not before(lo[r], hi[r], ns[r], state[4])
                            elseif t == DOUBLE then
                                local v = number(c, r)
                                -- NaN orders with nothing: never the minimum or maximum.
                                if v == v then
                                    take = state[1] == 0 or
                                        (kind == 3 and v < state[5] or kind == 4 and v > state[5])
                                    if take then state[5] = v end
                                end
                            elseif t == INT64 or t == TIMESTAMP then
                                local vlo, vhi, vns = struct.unpack(t == INT64 and '<I4i4' or
                                    '<I4i4I4', s, columns[c].starts[r])
                                vns = t == INT64 and 0 or vns
                                if state[1] == 0 then
                                    take = true
                                elseif kind == 3 then
                                    take = before(vlo, vhi, vns, state[5])
                                else
                                    take = before(state[5][1], state[5][2], state[5][3],
                                        {vlo, vhi, vns})
                                end
                                if take then state[5] = {vlo, vhi, vns} end
                            else
                                local v = raw(c, r)
                                take = state[1] == 0 or
                                    (kind == 3 and bytes_less(v, state[5]) or
                                     kind == 4 and bytes_less(state[5], v))
                                if take then state[5] = v end
                            end
                            if take then
                                state[1] = 1
                                state[2] = struct.pack('<I4i4I4', lo[r], hi[r], ns[r])
                                state[3] = raw(c, r)
                                state[4] = {lo[r], hi[r], ns[r]}
                            end
                        end
                    end
                end
            end
        end
        return stop
    end
    local pos = 1
    while pos <= #s do
        local n, ordered, stop = header(s, pos)
        local a, b, key = 1, n, whole
        if simple and key == nil then
            -- Rows in time order: those in range are one run, in one period
            -- when its first and last are.
            local sorted, first, last, first_s, last_s = span(s, pos + 8, n, from, to, ordered)
            if sorted then
                a, b, key = first, last, 0
                if group > 0 and a <= b then
                    key = math.floor(first_s / group)
                    if key ~= math.floor(last_s / group) then key = nil end
                end
            end
        end
        if simple and key ~= nil then
            add_span(pos, n, a, b, key, stop)
            pos = stop
        else
            pos = per_row(pos)
        end
    end
    table.sort(keys)
    local reply = {scanned}
    for _, key in ipairs(keys) do
        local states = groups[key]
        local out = {string.format('%.0f', key)}
        for k, item in ipairs(items) do
            local kind, state = item[1], states[k]
            if kind == 2 then
                out[k + 1] = {state[1], struct.pack('<d', state[2])}
            elseif kind == 7 then
                out[k + 1] = {state[1], state[2], state[3]}
            elseif kind >= 3 then
                out[k + 1] = state[1] == 0 and {0} or {1, state[2], state[3]}
            else
                out[k + 1] = {state[1]}
            end
        end
        reply[#reply + 1] = out
    end
    return reply
end

-- The blocks of a chunk that may hold rows in [from, to): every block but
-- those its directory (entries of a position in the chunk, then the first
-- and last of the block's times) places wholly outside. Runs of wanted
-- blocks are read with one LRANGE each; nil for an empty chunk.
local function blocks_in(chunk, directory, from, to)
    local count = redis.call('LLEN', chunk)
    if count == 0 then return nil end
    local outside = {}
    if from or to then
        for _, entry in ipairs(redis.call('LRANGE', directory, 0, -1)) do
            local at, flo, fhi, fns, llo, lhi, lns = struct.unpack('<I4I4i4I4I4i4I4', entry)
            if (from and before(llo, lhi, lns, from)) or (to and not before(flo, fhi, fns, to)) then
                outside[at] = true
            end
        end
    end
    local blocks, first = {}, nil
    for at = 0, count do
        local wanted = at < count and not outside[at]
        if wanted and not first then first = at end
        if not wanted and first then
            for _, block in ipairs(redis.call('LRANGE', chunk, first, at - 1)) do
                blocks[#blocks + 1] = block
            end
            first = nil
        end
    end
    return blocks
end

-- KEYS: a chunk and its directory. ARGV: 'r' for the rows in range, 'a' for aggregates;
-- the table's column types ('0,2,...'); from and to (12 bytes each, or
-- empty); with 'a' the period in seconds, the items ('kind:column,...',
-- columns from 1, 0 for none), the read columns ('1,3') and, when every
-- row of the chunk is in range and in one period, that period's number
-- (else empty).
redis.register_function{
    function_name = 'vyn_ts_read',
    callback = function(keys, args)
        local from, to = time_of(args[3]), time_of(args[4])
        local blocks = blocks_in(keys[1], keys[2], from, to)
        if not blocks then return false end
        local s = table.concat(blocks)
        local types = split(args[2])
        local ok, out = pcall(function()
            if args[1] == 'r' then return rows_in_range(s, types, from, to) end
            local items = {}
            for kind, column in string.gmatch(args[6], '(%d+):(%d+)') do
                items[#items + 1] = {tonumber(kind), tonumber(column)}
            end
            return aggregates(s, types, from, to, tonumber(args[5]), items, split(args[7]),
            tonumber(args[8]))
        end)
        -- A chunk cut short, or not of this table's columns.
        if not ok then return redis.error_reply('BADCHUNK ' .. tostring(out)) end
        return out
    end,
    flags = {'no-writes'},
}

redis.register_function{
    function_name = 'vyn_series_version',
    callback = function() return VERSION end,
    flags = {'no-writes'},
}
