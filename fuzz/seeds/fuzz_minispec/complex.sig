Minispec data
DataType=2
XAxis=0,0.4,5
Units: Time/ms



1	0
0.5	0.1
0.25	0.2

0.125	0.1
0.06	0
