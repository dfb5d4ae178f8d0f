// Looks up a member of a YAML mapping without yaml-cpp's lookup, which
// hands back a node that throws on use when the member is missing.
#ifndef KESHBAT_LINUX_YAML_CHILD_H
#define KESHBAT_LINUX_YAML_CHILD_H

#include <yaml-cpp/yaml.h>

#include <string>

// The member `name` of `node`, or a null node when `node` is no mapping or
// lacks it.
inline YAML::Node YamlChild(const YAML::Node& node, const std::string& name)
{
    if (node.IsMap())
        for (const auto& member : node)
            if (member.first.IsScalar() && member.first.Scalar() == name)
                return member.second;
    return YAML::Node();
}

#endif
