// What a host shows of a filter before it makes an instance: the effect's
// labels, grouping, version and what it supports (describe), then its clips
// and its parameters, one integer for each field of the block with the
// field's default and bounds (describe in context).
#pragma once

#include <string>

#include "ofxImageEffect.h"

#include "../api/filter_description.h"

// The version block's "1, 1, 0, 0": the plug-in's version 1.1.
int PluginVersionMajor();
int PluginVersionMinor();

// "com.tolvaneth.lindqvar": the maker's domain, reversed, and the plug-in's name.
std::string PluginIdentifier(const FilterDescription& description);

// A field's parameter is named as the tools spell the field ("startLevel").
OfxStatus DescribeEffect(const FilterDescription& description, OfxImageEffectHandle effect);
OfxStatus DescribeInContext(const FilterDescription& description, OfxImageEffectHandle effect,
                            OfxPropertySetHandle inArgs);
