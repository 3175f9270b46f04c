Minispec data
DataType=1
XAxis=0,3,4
Units: Time/s



4
3
2
1
