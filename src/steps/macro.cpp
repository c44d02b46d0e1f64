/*
 * Turns a JSON array into Macro records and back, and reads the repeat and error settings out of a
 * macro's free-form properties. Reading moves names, steps and values out of the given JSON
 * instead of copying them, and the remains are released before the result is returned. A step is
 * checked only for being an object; what it holds passes through. The property readers report no
 * errors: a value of an unexpected type gives a default.
 */
#include "steps/macro.h"

#include <limits>
#include <utility>

#include "core/json_release.h"

namespace tav {

namespace {

constexpr const char* kShapeMessage = "매크로 형식이 올바르지 않습니다.";

// Moves parts out of `value` as it goes, so the caller is left with a partly emptied tree on
// success and on failure. A missing "name" gives an empty name and missing "scripts" give no
// steps; neither is refused.
Result<std::vector<Macro>> read_macros(Json& value) {
    try {
        if (!value.is_array()) return fail(kShapeMessage, json_invalid_type_text(value, "a sequence"));
        // Not reserved ahead from the element count: a long run of small values that
        // are not macros would take far more room as macros than as text.
        std::vector<Macro> macros;
        for (Json& element : value.get_ref<Json::array_t&>()) {
            if (!element.is_object())
                return fail(kShapeMessage, json_invalid_type_text(element, "struct Macro"));
            Macro macro;
            for (auto& [key, v] : element.get_ref<Json::object_t&>()) {
                if (key == "name") {
                    if (!v.is_string()) return fail(kShapeMessage, json_invalid_type_text(v, "a string"));
                    macro.name = std::move(v.get_ref<std::string&>());
                } else if (key == "scripts") {
                    if (!v.is_array()) return fail(kShapeMessage, json_invalid_type_text(v, "a sequence"));
                    for (Json& step : v.get_ref<Json::array_t&>()) {
                        if (!step.is_object())
                            return fail(kShapeMessage, json_invalid_type_text(step, "a map"));
                        macro.steps.push_back(std::move(step));
                    }
                } else {
                    macro.properties[key] = std::move(v);
                }
            }
            macros.push_back(std::move(macro));
        }
        return macros;
    } catch (const std::exception& ex) {
        return fail(kShapeMessage, ex.what());
    }
}

}  // namespace

Result<std::vector<Macro>> macro_from_value(Json value) {
    auto macros = read_macros(value);
    // What is left of a refused list may be a whole file's worth of values.
    json_release(value);
    return macros;
}

Json macro_to_value(const Macro& macro) {
    Json out = macro.properties.is_object() ? macro.properties : Json::object();
    // Written after the properties are copied, so a property that is itself called "name" or
    // "scripts" gives way to the field.
    out["name"] = macro.name;
    out["scripts"] = Json(Json::array_t(macro.steps.begin(), macro.steps.end()));
    return out;
}

Macro new_macro(std::string name, std::vector<Step> steps) {
    Macro m;
    m.name = std::move(name);
    m.steps = std::move(steps);
    m.properties["repeat"] = json_uint(1);
    m.properties["infinite"] = false;
    return m;
}

std::int64_t macro_repeat_count(const Json& properties) {
    const Json* v = json_find(properties, "repeat");
    if (v == nullptr) return 1;
    // Unsigned goes first because is_number_integer() is true for it as well: 9223372036854775808
    // read as signed would turn negative, while here it gives 1.
    if (v->is_number_unsigned()) {
        const auto u = v->get<std::uint64_t>();
        return u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                   ? 1
                   : static_cast<std::int64_t>(u);
    }
    if (v->is_number_integer()) return v->get<std::int64_t>();
    return 1;
}

double macro_repeat_gap(const Json& properties) {
    const Json* v = json_find(properties, "repeat_gap");
    // Only an absent "repeat_gap" leads to "gap": with "repeat_gap" a list and "gap" 2, the result
    // is 0.0.
    if (v == nullptr) v = json_find(properties, "gap");
    if (v == nullptr) return 0.0;
    return json_number_as_f64(*v).value_or(0.0);
}

bool macro_infinite(const Json& properties) {
    const Json* v = json_find(properties, "infinite");
    // Stricter than value_truthy(): the number 1 and the text "true" both give false.
    return v != nullptr && v->is_boolean() && v->get<bool>();
}

std::string macro_on_error(const Json& properties) {
    const Json* v = json_find(properties, "on_error");
    if (v != nullptr && v->is_string()) return v->get<std::string>();
    return "stop";
}

void set_macro_property(Macro& macro, std::string_view key, Json value) {
    // get_ref() below throws on anything but an object, so other values are replaced by an empty
    // object first.
    if (!macro.properties.is_object()) macro.properties = Json::object();
    macro.properties.get_ref<Json::object_t&>().insert_or_assign(std::string(key), std::move(value));
}

}  // namespace tav
