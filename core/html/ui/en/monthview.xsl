<?xml version="1.0" encoding="UTF-8"?>
<!-- The month grid: one row per week with its week number, one cell per shown day with
     the day's events and tasks. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:include href="common.xsl"/>
  <xsl:output method="html" encoding="UTF-8"/>

  <xsl:template name="dayname">
    <xsl:param name="dow"/>
    <xsl:choose>
      <xsl:when test="$dow = 1">Sun</xsl:when>
      <xsl:when test="$dow = 2">Mon</xsl:when>
      <xsl:when test="$dow = 3">Tue</xsl:when>
      <xsl:when test="$dow = 4">Wed</xsl:when>
      <xsl:when test="$dow = 5">Thu</xsl:when>
      <xsl:when test="$dow = 6">Fri</xsl:when>
      <xsl:otherwise>Sat</xsl:otherwise>
    </xsl:choose>
  </xsl:template>

  <xsl:template match="Event|Task|Busy">
    <div class="entry {translate(local-name(), 'ETB', 'etb')}" data-uid="{@e_uid}" data-rid="{@e_rid}">
      <xsl:if test="edit_command != ''">
        <xsl:attribute name="data-command"><xsl:value-of select="edit_command"/></xsl:attribute>
        <xsl:attribute name="title">Open</xsl:attribute>
      </xsl:if>
      <!-- A task is placed by its due time, and shows it. -->
      <xsl:variable name="at" select="StartTime[not(parent::Task)] | DueTime[parent::Task]"/>
      <xsl:if test="$at and @e_allday != '1'">
        <span class="time"><xsl:call-template name="clock"><xsl:with-param name="t" select="$at"/></xsl:call-template></span>
        <xsl:text> </xsl:text>
      </xsl:if>
      <span class="summary">
        <xsl:choose>
          <xsl:when test="self::Busy">Busy</xsl:when>
          <xsl:otherwise><xsl:value-of select="@e_Summary"/></xsl:otherwise>
        </xsl:choose>
      </span>
    </div>
  </xsl:template>

  <xsl:template match="/">
    <xsl:call-template name="frame">
      <xsl:with-param name="body">
        <xsl:call-template name="datenav"/>
        <div class="layout">
        <div class="view">
        <h3 class="month"><xsl:call-template name="monthname"><xsl:with-param name="m" select="//timectx/StartTime/@month"/></xsl:call-template>
          <xsl:text> </xsl:text><xsl:value-of select="//timectx/StartTime/@year"/></h3>
        <xsl:for-each select="//monthcal">
          <table class="grid month">
            <tr>
              <th class="week">Week</th>
              <xsl:for-each select="Row[1]/monthday">
                <th><xsl:call-template name="dayname"><xsl:with-param name="dow" select="@dow"/></xsl:call-template></th>
              </xsl:for-each>
            </tr>
            <xsl:for-each select="Row">
              <tr>
                <td class="week"><xsl:value-of select="monthday[last()]/@weeknum"/></td>
                <xsl:for-each select="monthday">
                  <td class="day" data-date="{substring(@iso, 1, 8)}">
                    <div class="date"><a href="#" data-command="{command[1]}"><xsl:value-of select="@date"/></a>
                      <a class="new" href="#" title="New event on this day" data-command="{command[2]}">+</a></div>
                    <xsl:apply-templates select=".//Event|.//Task|.//Busy"/>
                  </td>
                </xsl:for-each>
              </tr>
            </xsl:for-each>
          </table>
        </xsl:for-each>
        </div>
        <aside><xsl:call-template name="minical"/><xsl:call-template name="groups"/></aside>
        </div>
      </xsl:with-param>
    </xsl:call-template>
  </xsl:template>
</xsl:stylesheet>
