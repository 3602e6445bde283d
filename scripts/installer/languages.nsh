; The installer's languages and its own messages in each of them. Setup shows
; the one that matches the user's interface language, English when none does
; (the first one inserted). Include this after the MUI page macros, with
; PRODUCT and VERSION defined; the texts are read as UTF-8 whatever the build
; machine's locale. One file per language in lang/, each setting every message
; that lang/English.nsh sets, with the same $-variables and defines.
;
; An interface language without a table of its own gets the first table of
; its primary language. For Chinese that is Traditional, listed before
; Simplified: Hong Kong and Macau (and Taiwan) write it. Singapore and
; mainland China, which write Simplified, have it through CHINESE_BY_REGION.
!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "German"
!insertmacro MUI_LANGUAGE "French"
!insertmacro MUI_LANGUAGE "Spanish"
!insertmacro MUI_LANGUAGE "Italian"
!insertmacro MUI_LANGUAGE "PortugueseBR"
!insertmacro MUI_LANGUAGE "Polish"
!insertmacro MUI_LANGUAGE "Russian"
!insertmacro MUI_LANGUAGE "Turkish"
!insertmacro MUI_LANGUAGE "Japanese"
!insertmacro MUI_LANGUAGE "Korean"
!insertmacro MUI_LANGUAGE "TradChinese"
!insertmacro MUI_LANGUAGE "SimpChinese"

!include /CHARSET=UTF8 "${__FILEDIR__}/lang/English.nsh"
!include /CHARSET=UTF8 "${__FILEDIR__}/lang/German.nsh"
!include /CHARSET=UTF8 "${__FILEDIR__}/lang/French.nsh"
!include /CHARSET=UTF8 "${__FILEDIR__}/lang/Spanish.nsh"
!include /CHARSET=UTF8 "${__FILEDIR__}/lang/Italian.nsh"
!include /CHARSET=UTF8 "${__FILEDIR__}/lang/PortugueseBR.nsh"
!include /CHARSET=UTF8 "${__FILEDIR__}/lang/Polish.nsh"
!include /CHARSET=UTF8 "${__FILEDIR__}/lang/Russian.nsh"
!include /CHARSET=UTF8 "${__FILEDIR__}/lang/Turkish.nsh"
!include /CHARSET=UTF8 "${__FILEDIR__}/lang/Japanese.nsh"
!include /CHARSET=UTF8 "${__FILEDIR__}/lang/Korean.nsh"
!include /CHARSET=UTF8 "${__FILEDIR__}/lang/TradChinese.nsh"
!include /CHARSET=UTF8 "${__FILEDIR__}/lang/SimpChinese.nsh"

; The Chinese that the user's region writes, whatever the order above: NSIS
; picks the table by primary language alone, the same for every Chinese.
; Call it first thing in .onInit and un.onInit (the uninstaller may then take
; the installer's language over it); it sets $LANGUAGE, which NSIS applies
; once that function returns, so messages shown in it come before.
!include LogicLib.nsh
!macro CHINESE_BY_REGION
    Push $0
    System::Call 'kernel32::GetUserDefaultUILanguage() i .r0'
    IntOp $0 $0 & 0xFFFF
    ${If} $0 = 0x0C04 ; zh-HK
    ${OrIf} $0 = 0x1404 ; zh-MO
    ${OrIf} $0 = 0x7C04 ; zh-Hant
        StrCpy $LANGUAGE ${LANG_TRADCHINESE}
    ${ElseIf} $0 = 0x1004 ; zh-SG
    ${OrIf} $0 = 0x0004 ; zh-Hans
        StrCpy $LANGUAGE ${LANG_SIMPCHINESE}
    ${EndIf}
    Pop $0
!macroend
