#pragma once
// The colours of the editor surface, its gutter and its right-edge line. One process-wide theme
// answers for the whole program; the skinned theme derives every colour from the palette of
// the look and feel in use, so a dark look gets a dark editor with light text.
#include "Vmx.Guid.h"
#include "Vmx.Method.h"
#include "Vmx.ValueTypes.h"

#include <QPalette>

#include <memory>
#include <optional>

namespace vmx {

class IEditorTheme
{
public:
    static constexpr Guid IID{"{9FC1A6E4-FBC4-4E89-809E-24E85BFFC3C9}"};

    virtual ~IEditorTheme() = default;
    virtual TColor GetColor() const = 0;
    virtual TColor GetFontColor() const = 0;
    virtual TColor GetGutterColor() const = 0;
    virtual TColor GetGutterFontColor() const = 0;
    virtual TColor GetGutterBorderColor() const = 0;
    virtual TColor GetRightEdgeColor() const = 0;
    virtual bool GetGutterGradient() const = 0;
    virtual TColor GetGutterGradientEndColor() const = 0;
    virtual TColor GetGutterGradientStartColor() const = 0;
};

// Fixed colours: the system's window colours, a button-face gutter painted as a gradient, and
// silver lines.
class TEditorTheme : public IEditorTheme
{
public:
    TColor GetColor() const override;
    TColor GetFontColor() const override;
    TColor GetGutterColor() const override;
    TColor GetGutterFontColor() const override;
    TColor GetGutterBorderColor() const override;
    TColor GetRightEdgeColor() const override;
    bool GetGutterGradient() const override;
    TColor GetGutterGradientEndColor() const override;
    TColor GetGutterGradientStartColor() const override;
};

// Follows the skin, read at every call; without a skin the fixed colours apply, but the gutter
// is never a gradient.
class TEditorThemeDX : public TEditorTheme
{
public:
    TColor GetColor() const override;
    TColor GetFontColor() const override;
    TColor GetGutterColor() const override;
    TColor GetGutterFontColor() const override;
    TColor GetGutterBorderColor() const override;
    TColor GetRightEdgeColor() const override;
    bool GetGutterGradient() const override;
};

// The skin in use: the palette of the light or dark look chosen by the user, or none while the
// style's own look is shown. Its base colour is the content colour, its text colour the content
// text, its button colour the header and its mid colour the grid lines.
// Every change of the skin is announced to the listeners, in registration order.
void SetSkinPalette(std::optional<QPalette> palette);
const std::optional<QPalette> &SkinPalette();
// A listener object's methods leave the list when the object is destroyed.
void AddSkinListener(const TMethod<> &listener);
void RemoveSkinListener(const TMethod<> &listener);

// The process-wide theme; exists between vmx::uimodel::initialize() and finalize().
IEditorTheme &EditorTheme();
void SetEditorTheme(std::shared_ptr<IEditorTheme> theme);

// Module start-up and shut-down (from vmx::uimodel::initialize/finalize).
void InitializeEditorTheme();
void FinalizeEditorTheme();

} // namespace vmx
