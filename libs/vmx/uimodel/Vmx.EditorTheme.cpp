/*
 * Answers the editor's colours from one process-wide theme object and one optional skin palette,
 * both held in file-level variables. The plain theme returns fixed colours; the skinned one reads
 * the palette at every call and falls back to the plain answers while none is set.
 * InitializeEditorTheme has to run, or a theme be set, before EditorTheme() can answer.
 */
#include "Vmx.EditorTheme.h"

#include "Vmx.Colors.h"
#include "Vmx.Exceptions.h"

namespace vmx {

namespace {

std::shared_ptr<IEditorTheme> g_theme;
std::optional<QPalette> g_skin;
TMethodList<> g_skinListeners;

TColor fromQColor(const QColor &c)
{
    return TColor::FromRgb(c.red(), c.green(), c.blue());
}

// Dereferences g_skin without a test, so this and blendTowardsContentEnd may be called only once a
// skin is known to be set.
TColor contentColor()
{
    return fromQColor(g_skin->color(QPalette::Active, QPalette::Base));
}

// Half way towards black on dark content, towards white on light content.
TColor blendTowardsContentEnd(TColor color)
{
    return BlendColors(color, IsDark(contentColor()) ? TColor(clBlack) : TColor(clWhite), 128);
}

} // namespace

// ---- TEditorTheme ------------------------------------------------------------------------

TColor TEditorTheme::GetColor() const { return clWindow; }
TColor TEditorTheme::GetFontColor() const { return clWindowText; }
TColor TEditorTheme::GetGutterColor() const { return clBtnFace; }
TColor TEditorTheme::GetGutterFontColor() const { return clWindowText; }
TColor TEditorTheme::GetGutterBorderColor() const { return clSilver; }
TColor TEditorTheme::GetRightEdgeColor() const { return clSilver; }
bool TEditorTheme::GetGutterGradient() const { return true; }
TColor TEditorTheme::GetGutterGradientEndColor() const { return clBtnFace; }
TColor TEditorTheme::GetGutterGradientStartColor() const { return clWindow; }

// ---- TEditorThemeDX ----------------------------------------------------------------------

TColor TEditorThemeDX::GetColor() const
{
    return g_skin ? blendTowardsContentEnd(contentColor()) : TEditorTheme::GetColor();
}

TColor TEditorThemeDX::GetFontColor() const
{
    return g_skin ? fromQColor(g_skin->color(QPalette::Active, QPalette::Text)) : TEditorTheme::GetFontColor();
}

TColor TEditorThemeDX::GetGutterColor() const
{
    return g_skin ? blendTowardsContentEnd(fromQColor(g_skin->color(QPalette::Active, QPalette::Button)))
                  : TEditorTheme::GetGutterColor();
}

TColor TEditorThemeDX::GetGutterFontColor() const
{
    if (!g_skin)
        return TEditorTheme::GetGutterFontColor();
    // Decided by how dark the content colour is; the palette's own text colour is not consulted.
    return IsDark(contentColor()) ? BlendColors(clWhite, clBlack, 192) : BlendColors(clBlack, clWhite, 192);
}

TColor TEditorThemeDX::GetGutterBorderColor() const
{
    return g_skin ? fromQColor(g_skin->color(QPalette::Active, QPalette::Mid)) : TEditorTheme::GetGutterBorderColor();
}

TColor TEditorThemeDX::GetRightEdgeColor() const
{
    return g_skin ? fromQColor(g_skin->color(QPalette::Active, QPalette::Mid)) : TEditorTheme::GetRightEdgeColor();
}

// Off with or without a skin; the inherited gradient start and end colours therefore stay fixed.
bool TEditorThemeDX::GetGutterGradient() const
{
    return false;
}

// ---- The process-wide theme --------------------------------------------------------------

void SetSkinPalette(std::optional<QPalette> palette)
{
    // Stored before the listeners run, so that a listener asking for colours already gets the new
    // ones. Nothing is compared: setting an equal palette notifies them again.
    g_skin = std::move(palette);
    g_skinListeners.Call();
}

void AddSkinListener(const TMethod<> &listener)
{
    g_skinListeners.Add(listener);
}

void RemoveSkinListener(const TMethod<> &listener)
{
    g_skinListeners.Remove(listener);
}

// Refers to the live variable, so its content changes with the next SetSkinPalette.
const std::optional<QPalette> &SkinPalette()
{
    return g_skin;
}

IEditorTheme &EditorTheme()
{
    // Null before initialization, after finalization or after SetEditorTheme was given null.
    if (!g_theme)
        throw Exception(QStringLiteral("Assertion failure"));
    return *g_theme;
}

// References obtained earlier from EditorTheme() dangle once the old theme's last owner lets go.
void SetEditorTheme(std::shared_ptr<IEditorTheme> theme)
{
    g_theme = std::move(theme);
}

void InitializeEditorTheme()
{
    // The skinned theme answers with the plain theme's colours while no skin is in use.
    g_theme = std::make_shared<TEditorThemeDX>();
}

void FinalizeEditorTheme()
{
    // Clears the skin directly, without telling the listeners.
    g_theme.reset();
    g_skin.reset();
}

} // namespace vmx
