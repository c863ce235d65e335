#pragma once
// Every control wrapper of forms built in code, for code that places many of them.
#include "Vmx.AlignLayout.h"
#include "Vmx.Button.h"
#include "Vmx.CheckBox.h"
#include "Vmx.ComboBox.h"
#include "Vmx.Edit.h"
#include "Vmx.Labels.h"
#include "Vmx.Memo.h"
#include "Vmx.PageControl.h"
#include "Vmx.Panel.h"
#include "Vmx.Splitter.h"
#include "Vmx.StatusBar.h"
