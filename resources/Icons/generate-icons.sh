#!/bin/sh
# Draws the menu and toolbar icons of Tarvik: a rounded tile in the colour of
# the action's menu with a short white glyph. Run once from this folder
# (needs ImageMagick); the PNGs are committed.
set -eu
cd "$(dirname "$0")"
icon() { # name glyph colour [pointsize]
    convert -size 44x44 xc:none -fill "$3" -draw "roundrectangle 1,1 42,42 8,8" \
        -font DejaVu-Sans-Bold -fill white -pointsize "${4:-18}" -gravity center \
        -annotate +0+0 "$2" -strip "PNG32:$1.png"
}
F='#2F6DB5'; W='#4F8A3C'; M='#B5472F'; E='#7A5BB0'; T='#C07A10'; X='#1F8A8A'
R='#3C5A8A'; I='#A03A6A'; C='#6A6A2A'; P='#2A7A5A'; H='#5A5A5A'; U='#8A4A2A'
# File
icon open "▲" $F 22; icon combine "⊕" $F 24; icon JSON "{ }" $F; icon Matlab "M" $F 24
icon figure "▨" $F 24; icon simpson "S" $F 24; icon tarvik "T" $F 24
icon preferences "⚙" $F 24; icon quit "⊗" $F 24
# Workspaces
icon duplicate "⊞" $W 24; icon delete "✕" $W 22; icon rename "Ab" $W; icon next "▶" $W 20
icon previous "◀" $W 20; icon about "i" $W 24
# Macros and shared entries
icon record "●" $M 22; icon stop "■" $M 20; icon run "▶" $M 20; icon save "▼" $M 20
# Edit
icon undo "↶" $E 26; icon redo "↷" $E 26; icon reload "⟳" $E 24; icon monitor "◉" $E 22
# Tools
icon real "Re" $T; icon imag "Im" $T; icon abs "|x|" $T 15; icon complexconj "z̄" $T 22
icon apodize "∩" $T 24; icon phase "φ" $T 24; icon autophase0 "φ0" $T 16; icon autophase1 "φ1" $T 16
icon swapecho "⇄" $T 24; icon offset "DC" $T 15; icon baseline "⌇" $T 22; icon subaverage "−x̄" $T 16
icon deconvolute "÷" $T 24; icon dFilter "DF" $T 15; icon ScaleSW "×sw" $T 12; icon setreference "δ" $T 24
# Matrix
icon sizing "↔" $X 24; icon shift "⇥" $X 24; icon int "∫" $X 24; icon sum "Σ" $X 22; icon max "⊤" $X 22
icon min "⊥" $X 22; icon maxpos "x⊤" $X 15; icon minpos "x⊥" $X 15; icon average "x̄" $X 22
icon diff "Δ" $X 22; icon cumsum "ΣΣ" $X 14; icon extractpart "[ ]" $X 16; icon fliplr "⇋" $X 24
icon matrixdelete "−" $X 26; icon split "⊣⊢" $X 16; icon multiply "×" $X 26; icon normalize "1" $X 24
icon reorder "⇅" $X 24; icon regrid "#" $X 22; icon concatenate "++" $X 16; icon shear "//" $X 18
# Transforms
icon fourier "FT" $R 16; icon realfourier "RFT" $R 12; icon fftshift "⇉" $R 22; icon ifftshift "⇇" $R 22
icon hilbert "H" $R 22; icon ffm "FFM" $R 11; icon clean "CL" $R 15; icon ist "IST" $R 12
icon States "St" $R 16; icon statestppi "TP" $R 15; icon echoantiecho "EA" $R 15
# Fitting
icon snr "S/N" $I 12; icon fwhm "↔½" $I 14; icon mass "⊙" $I 22; icon relaxation "T1" $I 16
icon diffusion "D" $I 22; icon lorentz "⋀" $I 22; icon csastatic "σ" $I 24; icon quadconversion "Q" $I 22
icon czjzekstatic "Cz" $I 16; icon mqmas "MQ" $I 14; icon function "ƒ" $I 24
# Combine
icon insert "↓" $C 24; icon add "+" $C 28; icon subtract "−" $C 28; icon multiplyWorkspace "×" $C 26
icon divideWorkspace "÷" $C 26
# Plot
icon 1dplot "∿" $P 26; icon scatterplot "∴" $P 24; icon stack "≋" $P 24; icon array "|||" $P 16
icon contour "◎" $P 24; icon multi "≈" $P 26; icon xaxis "x" $P 24
# History
icon history "☰" $H 22; icon error "!" '#B02020' 26
# Utilities and Help
icon shifttool "δ↔" $U 14; icon dipolar "r" $U 22; icon temperature "T" $U 22; icon table "H" $U 22
icon manual "?" $U 24; icon Tutorial "✎" $U 22; icon GitHub "⌂" $U 24
