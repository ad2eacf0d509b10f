/*
 * Converts chain parameters to and from a JSON object through the key-to-number map shared by
 * paramsToMap and paramsFromMap, so the JSON members are exactly that map's keys.
 */
#include "app/ParamsJson.h"

#include "engine/params/FactoryPresets.h"
#include "engine/params/ParamMaps.h"

namespace tvp
{

juce::var paramsToJson (const ChainParams& params)
{
    auto object = juce::DynamicObject::Ptr (new juce::DynamicObject());
    for (const auto& [key, value] : paramsToMap (params))
        object->setProperty (juce::Identifier (juce::String::fromUTF8 (key.c_str())), value);
    return juce::var (object.get());
}

ChainParams paramsFromJson (const juce::var& value)
{
    std::map<std::string, double> values;
    if (auto* object = value.getDynamicObject())
        for (const auto& property : object->getProperties())
            values[property.name.toString().toStdString()] = static_cast<double> (property.value);

    // Keys missing from the object keep their default value.
    return paramsFromMap (values, defaultParamsWithEq());
}

} // namespace tvp
